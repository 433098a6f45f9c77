#include "monitor/popupform.h"

#include "controls/EzBtn.h"
#include "controls/EzPanel.h"
#include "core/messageids.h"
#include "core/skin.h"
#include "platform/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int PanelLeft = 10;
constexpr int PanelTop = 36;
constexpr int PanelBottomMargin = 50;  // from the panel's bottom to the window's bottom
constexpr int OkWidth = 75;
constexpr int OkHeight = 25;
constexpr int OkBottomMargin = 12;
constexpr int NotifyTop = 8;
constexpr int NotifyWidth = 40;
constexpr int NotifyHeight = 24;
constexpr int MentTop = 42;

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool isPlainKey(const QKeyEvent *key)
{
    return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The application-wide key handler of the popups: Enter and Esc pressed in any window of the
// program act on the newest popup that is still open (a key pressed in a popup acts on that
// popup). A popup leaves the chain when it starts closing, so a closed popup never acts, and
// the chain holds guarded pointers, so popups may go in any order.
class PopupKeyChain : public QObject {
public:
    // The chain of the running application; null without one (at the very end of the program).
    static PopupKeyChain *instance()
    {
        static QPointer<PopupKeyChain> chain;
        if (!chain && QCoreApplication::instance())
            chain = new PopupKeyChain(QCoreApplication::instance());
        return chain;
    }

    void add(TPopupForm *popup)
    {
        prune();
        popups_.push_back(popup);
        if (popups_.size() == 1)
            QCoreApplication::instance()->installEventFilter(this);
    }

    void remove(TPopupForm *popup)
    {
        popups_.erase(std::remove_if(popups_.begin(), popups_.end(),
                                     [popup](const QPointer<TPopupForm> &p) { return !p || p == popup; }),
                      popups_.end());
        if (popups_.empty())
            QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every key press reaches the window first, then the widgets: looking at windows only sees
        // each press once.
        if (event->type() != QEvent::KeyPress || !watched->isWindowType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->isAutoRepeat() || !isPlainKey(key) || !(isEnter(key) || key->key() == Qt::Key_Escape))
            return false;
        prune();
        TPopupForm *target = nullptr;
        bool inPopup = false;
        for (const auto &popup : popups_)
            if (popup->windowHandle() == watched) {
                target = popup;
                inPopup = true;
            }
        if (!target && !popups_.empty())
            target = popups_.back();
        if (!target)
            return false;
        if (isEnter(key))
            target->ClickOk();
        else
            target->ClosePopup();
        // A key for another window still reaches it.
        return inPopup;
    }

private:
    using QObject::QObject;

    void prune()
    {
        popups_.erase(std::remove_if(popups_.begin(), popups_.end(),
                                     [](const QPointer<TPopupForm> &p) { return !p || p->Closed(); }),
                      popups_.end());
    }

    std::vector<QPointer<TPopupForm>> popups_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Labels

TShadowLabel::TShadowLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TShadowLabel::SetShadowColor(const QColor &colour)
{
    shadow_ = colour;
    update();
}

QColor TShadowLabel::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TShadowLabel::SetFontColor(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

QSize TShadowLabel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(1, 1);
}

void TShadowLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const QRect area = contentsRect().adjusted(0, 0, -1, -1);
    const int flags = static_cast<int>(alignment()) | Qt::TextSingleLine;
    p.setPen(shadow_);
    p.drawText(area.translated(1, 1), flags, text());
    p.setPen(FontColor());
    p.drawText(area, flags, text());
}

TLinkLabel::TLinkLabel(const QString &text, const QString &target, QWidget *parent)
    : QLabel(parent), Target(target)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setContentsMargins(0, 0, 0, 2); // room for the underline below the text
    normalColour_ = palette().color(QPalette::WindowText);
}

void TLinkLabel::setHovered(bool on)
{
    if (hovered_ == on)
        return;
    hovered_ = on;
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, on ? HoverColor : normalColour_);
    setPalette(p);
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TLinkLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    setHovered(true);
}

void TLinkLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    setHovered(false);
}

void TLinkLabel::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        Click();
}

void TLinkLabel::Click()
{
    if (OnClick)
        OnClick(Target);
}

// ---------------------------------------------------------------------------------------------
// The popup window

TPopupForm::TPopupForm(QWidget *parent) : TSkinForm(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setWindowTitle(QString::fromUtf8(ProgramTitle));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, TColorToQColor(FormColor));
    setPalette(pal);
    resize(DesignWidth, DesignHeight);
    EscCloses = false; // Esc goes through ClosePopup

    PnlMain = new TEzPanel(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    PnlMain->SetBevelOuter(TEzPanel::Bevel::Lowered);
    PnlMain->SetColor(TColorToQColor(FormColor));
    PnlMain->setGeometry(PanelLeft, PanelTop, PanelWidth, PanelHeight);

    ImgNotify = new TImage(PnlMain);
    ImgNotify->setObjectName(QStringLiteral("ImgNotify"));
    ImgNotify->resize(NotifyWidth, NotifyHeight);
    LoadResourceImage(resources::Kind::GIF, "IMAGE_CHEER", ImgNotify);

    LblMent = new TShadowLabel(PnlMain);
    LblMent->setObjectName(QStringLiteral("LblMent"));
    LblMent->setFont(UiFont(9, true));
    LblMent->SetFontColor(QColor(0x2F, 0x6F, 0xB5));
    LblMent->SetShadowColor(TColorToQColor(0x00800000)); // navy
    LblMent->move(0, MentTop);

    BtnOk = new QPushButton(QString::fromUtf8("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setFlat(true);
    BtnOk->setAutoDefault(false);
    BtnOk->resize(OkWidth, OkHeight);
    QPixmap glyph;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", glyph))
        BtnOk->setIcon(QIcon(glyph));
    connect(BtnOk, &QPushButton::clicked, this, &TPopupForm::ClosePopup);

    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { ClosePopup(); };
    SetSkin(CaptionShadow, TColorToQColor(FrameColor), TColorToQColor(FormColor));
    placeControls();

    if (PopupKeyChain *chain = PopupKeyChain::instance())
        chain->add(this);
}

TPopupForm::~TPopupForm()
{
    if (PopupKeyChain *chain = PopupKeyChain::instance())
        chain->remove(this);
}

void TPopupForm::SetNotify(messages::WindowHandle window, int slot)
{
    notify_ = window;
    slot_ = slot;
}

TShadowLabel *TPopupForm::MakeHeadingLabel(const QString &text)
{
    auto *label = new TShadowLabel(PnlMain);
    label->setFont(LblMent->font());
    label->SetFontColor(LblMent->FontColor());
    label->SetShadowColor(LblMent->ShadowColor());
    label->setText(text);
    return label;
}

// 1. The longest line (by its CP949 byte length, as shown) goes into LblMent: a label wider than
//    the panel's design width widens the window to the label's width + 68; LblMent is centred in
//    the panel.
// 2. LblMent then shows the first line.
// 3. Every further line makes the window 20 pixels taller and gets a label of its own, at
//    LblMent's left and 20 pixels per line below it.
void TPopupForm::FillLines(const std::vector<std::string> &lines)
{
    QString longest;
    std::size_t longestBytes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString shown = ShownText(lines[i]);
        const std::size_t bytes = text::cp949Length(text::us(shown));
        if (i == 0 || bytes > longestBytes) {
            longest = shown;
            longestBytes = bytes;
        }
    }
    LblMent->setText(longest);
    LblMent->adjustSize();
    if (LblMent->width() > PanelWidth)
        resize(LblMent->width() + WidePadding, height());
    placeControls();
    LblMent->move((PnlMain->width() - LblMent->width()) / 2, MentTop);

    LblMent->setText(lines.empty() ? QString() : ShownText(lines.front()));
    LblMent->adjustSize();

    for (QLabel *label : lineLabels_)
        delete label;
    lineLabels_.clear();
    if (lines.size() > 1) {
        resize(width(), DesignHeight + LineHeight * static_cast<int>(lines.size() - 1));
        placeControls();
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        QLabel *label = MakeLineLabel(lines[i]);
        label->setParent(PnlMain);
        label->adjustSize();
        label->move(LblMent->x(), LblMent->y() + LineHeight * static_cast<int>(i));
        label->show();
        lineLabels_.push_back(label);
    }
}

void TPopupForm::placeControls()
{
    PnlMain->setGeometry(PanelLeft, PanelTop, width() - 2 * PanelLeft, height() - PanelTop - PanelBottomMargin);
    ImgNotify->move((PnlMain->width() - NotifyWidth) / 2, NotifyTop);
    BtnOk->move((width() - OkWidth) / 2, height() - OkHeight - OkBottomMargin);
    RepaintSkin();
    PlaceSkinButtons();
}

void TPopupForm::resizeEvent(QResizeEvent *event)
{
    TSkinForm::resizeEvent(event);
    placeControls();
}

void TPopupForm::SlideIn(const QPoint &target, int slideMs)
{
    stopSlide();
    target_ = target;
    if (slideMs <= 0) {
        move(target);
        show();
        return;
    }
    const int w = width(), h = height();
    // The window slides down from the top edge of its place: the part shown grows from the
    // bottom of the window.
    auto reveal = [this, w, h](int shown) {
        shown = std::clamp(shown, 1, h);
        move(target_.x(), target_.y() - (h - shown));
        setMask(QRegion(0, h - shown, w, shown));
    };
    auto *slide = new QVariantAnimation(this);
    slide->setStartValue(1);
    slide->setEndValue(h);
    slide->setDuration(slideMs);
    connect(slide, &QVariantAnimation::valueChanged, this, [reveal](const QVariant &v) { reveal(v.toInt()); });
    connect(slide, &QAbstractAnimation::finished, this, [this] {
        clearMask();
        move(target_);
    });
    slide_ = slide;
    reveal(1);
    show();
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TPopupForm::stopSlide()
{
    if (!slide_)
        return;
    QVariantAnimation *slide = slide_;
    slide_ = nullptr;
    slide->disconnect(this);
    slide->stop();
    clearMask();
    move(target_);
}

void TPopupForm::ClosePopup()
{
    close();
}

void TPopupForm::ClickOk()
{
    if (!closed_)
        BtnOk->click();
}

void TPopupForm::reject()
{
    ClosePopup();
}

void TPopupForm::keyPressEvent(QKeyEvent *event)
{
    // Keys sent to the popup's widgets directly (the chain sees those that come to its window).
    if (!event->isAutoRepeat() && isPlainKey(event)) {
        if (isEnter(event)) {
            event->accept();
            ClickOk();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            ClosePopup();
            return;
        }
    }
    TSkinForm::keyPressEvent(event);
}

void TPopupForm::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closed_)
        return;
    closed_ = true;
    stopSlide();
    if (PopupKeyChain *chain = PopupKeyChain::instance())
        chain->remove(this);
    Closing();
    // Sent, not posted: the window to notify has freed the slot before the popup is gone.
    if (notify_)
        messages::SendMessage(notify_, WM_POPUP_CLOSED, slot_, reinterpret_cast<messages::LParam>(this));
}
