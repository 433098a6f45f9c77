/*
 * Builds a fixed-size password dialog whose answer is the dialog result plus the text, which the
 * caller reads through Password after acceptance. The constructor sends the edit's events through
 * eventFilter, which tints the field while it has the focus.
 */
#include "monitor/unlock.h"

#include "controls/EzBtn.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "monitor/formparts.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr unsigned BodyColour = 15921906;
constexpr unsigned FocusColour = 9436895;

// Works on a copy of the palette and replaces just Base, so the edit's other colours survive the
// change.
void setBase(QLineEdit *edit, const QColor &colour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, colour);
    edit->setPalette(pal);
}

} // namespace

TFrmUnlock::TFrmUnlock(QWidget *parent) : TSkinForm(parent)
{
    setObjectName(QStringLiteral("TFrmUnlock"));
    setWindowTitle(QStringLiteral("화면 잠금 해제"));
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(TColorToQColor(2960685), TColorToQColor(12615680), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PnlMain"));
    panel->setFrameShape(QFrame::StyledPanel);
    // 326 - 24 = 302 wide. This has to be set before the edit reads panel->width(): 302 - 124 =
    // 178, so the edit runs from 108 to 286 and ends 16 short of the panel's edge.
    panel->setGeometry(12, 42, ClientWidth - 24, 64);
    auto *label = new QLabel(QStringLiteral("구글 비밀번호:"), panel);
    label->setGeometry(14, 20, 90, 24);
    EdPasswd = new QLineEdit(panel);
    EdPasswd->setObjectName(QStringLiteral("EdPasswd"));
    EdPasswd->setGeometry(108, 20, panel->width() - 124, 24);
    EdPasswd->setEchoMode(QLineEdit::Password);
    SetImeMode(false, EdPasswd);
    EdPasswd->installEventFilter(this);

    BtnOk = new QPushButton(QStringLiteral("확인"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(ClientWidth - 92, ClientHeight - 44, 80, 28);
    SetGlyph(BtnOk, "IMAGE_OK");
    // Enter anywhere in the window confirms.
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);

    if (parent) {
        // The top-level window is used because its geometry is in screen coordinates, as move
        // needs here; a child widget's would be relative to its parent.
        const QWidget *owner = parent->window();
        move(owner->geometry().center() - rect().center());
    }
    EdPasswd->setFocus();
}

QString TFrmUnlock::Password() const
{
    return EdPasswd->text();
}

bool TFrmUnlock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdPasswd) {
        if (event->type() == QEvent::FocusIn)
            setBase(EdPasswd, TColorToQColor(FocusColour));
        else if (event->type() == QEvent::FocusOut)
            setBase(EdPasswd, Qt::white);
    }
    return TSkinForm::eventFilter(watched, event);
}
