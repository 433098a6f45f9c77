/*
 * Builds a frameless dialog whose background image carries the painted skin and whose window
 * buttons are bitmap buttons made on request. SetSkin stores the colours, and from then on each
 * resize or title change paints the skin again through RepaintSkin. A resize also puts the buttons
 * back at their distances from the right edge. Presses on the background go through the virtual
 * ImgBackMouseDown, so a derived form can replace the window move.
 */
#include "controls/SkinForm.h"

#include "controls/EzBtn.h"
#include "core/skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

void setButtonPictures(TEzBtn *button, const char *picture, const char *hint)
{
    QImage flat, over;
    // Each picture is set only when its resource loads, so a button without an "_ON" picture keeps
    // the over picture it had.
    if (LoadResourceImage(resources::Kind::PNG, picture, flat)) button->SetAFlatBitmap(flat);
    if (LoadResourceImage(resources::Kind::PNG, std::string(picture) + "_ON", over)) button->SetAUpBitmap(over);
    button->setToolTip(QString::fromUtf8(hint));
}

TEzBtn *makeButton(QWidget *form, const char *name, const char *picture, const char *hint)
{
    auto *button = new TEzBtn(form);
    button->setObjectName(QString::fromLatin1(name));
    setButtonPictures(button, picture, hint);
    // Qt leaves a child hidden when it is created after its parent was shown, so the button is
    // shown explicitly.
    button->show();
    return button;
}

} // namespace

TSkinForm::TSkinForm(QWidget *parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    ImgBack = new TImage(this);
    ImgBack->setObjectName(QStringLiteral("ImgBack"));
    ImgBack->setGeometry(rect());
    // At the bottom of the stacking order the background cannot cover the form's other children.
    ImgBack->lower();
    setFont(UiFont(9));
}

void TSkinForm::SetSkin(const QColor &captionShadow, const QColor &frame, const QColor &body)
{
    // Must be set before RepaintSkin, which otherwise only fits the background to the window.
    skinned_ = true;
    shadow_ = captionShadow;
    frame_ = frame;
    body_ = body;
    RepaintSkin();
}

void TSkinForm::RepaintSkin()
{
    ImgBack->setGeometry(rect());
    if (skinned_) DrawWindowSkin(ImgBack, windowTitle(), width(), shadow_, frame_, body_, height());
}

// The argument is a set of SkinButton bits: 5 asks for close and maximise. A button that already
// exists is kept, so repeated calls add only what is new.
void TSkinForm::AddSkinButtons(int buttons)
{
    if ((buttons & CloseButton) && !BtnClose) {
        BtnClose = makeButton(this, "BtnClose", "IMAGE_CLOSE", "닫기");
        BtnClose->OnClick = [this] { close(); };
    }
    if ((buttons & MinimizeButton) && !BtnMini) {
        BtnMini = makeButton(this, "BtnMini", "IMAGE_MINIMIZE", "최소화");
        BtnMini->OnClick = [this] { showMinimized(); };
    }
    if ((buttons & MaximizeButton) && !BtnResize) {
        BtnResize = makeButton(this, "BtnResize", "IMAGE_MAXMIZE", "최대화");
        BtnResize->OnClick = [this] { isMaximized() ? showNormal() : showMaximized(); };
    }
    PlaceSkinButtons();
}

void TSkinForm::PlaceSkinButtons()
{
    // In a window 400 pixels wide the left edges are 379 for close, 353 for minimise and 366 for
    // maximise, so minimise stands leftmost.
    if (BtnClose) BtnClose->move(width() - CloseButtonRight, ButtonTop);
    if (BtnMini) BtnMini->move(width() - MinimizeButtonRight, ButtonTop);
    if (BtnResize) BtnResize->move(width() - MaximizeButtonRight, ButtonTop);
}

void TSkinForm::ToggleMaximised()
{
    // Read once before the state changes, so the picture chosen below matches the request even if
    // the window system applies it later.
    const bool maximise = !isMaximized();
    maximise ? showMaximized() : showNormal();
    if (BtnResize)
        maximise ? setButtonPictures(BtnResize, "IMAGE_NORMAL", "원래 화면크기로")
                 : setButtonPictures(BtnResize, "IMAGE_MAXMIZE", "최대화");
}

bool TSkinForm::StartWindowMove()
{
    // The handle is null until the native window has been created.
    QWindow *w = windowHandle();
    return w && w->startSystemMove();
}

void TSkinForm::ImgBackMouseDown(QMouseEvent *)
{
    StartWindowMove();
}

void TSkinForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    RepaintSkin();
    PlaceSkinButtons();
}

void TSkinForm::mousePressEvent(QMouseEvent *event)
{
    // ImgBack takes no mouse input, so a press on it arrives here; presses that other children
    // did not take arrive too and are left alone.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == ImgBack) {
        // Accepted before the virtual call, so an override can still ignore the event.
        event->accept();
        ImgBackMouseDown(event);
        return;
    }
    QDialog::mousePressEvent(event);
}

void TSkinForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (EscCloses) {
            event->accept();
            reject();
        } else {
            // Returning without the base class matters here, because QDialog itself rejects the
            // dialog on Esc.
            event->ignore();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSkinForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The title is painted into the skin, so a new one shows only after a repaint.
    if (event->type() == QEvent::WindowTitleChange && skinned_) RepaintSkin();
}
