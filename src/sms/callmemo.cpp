/*
 * Shows a small modal memo box and hands back what was typed, kept within a byte limit.
 * EditCallMemo builds the form, fills it through Prepare, runs it and reads TrimmedText only when
 * it was accepted. While it is open, a change of the text goes through MmTextChange, which either
 * takes it as the new accepted_ text or puts the previous one back. The event filter turns keys in
 * the memo into OK or cancel and colours the field by focus.
 */
#include "sms/callmemo.h"

#include "controls/EzBtn.h"
#include "core/records.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/text.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace {

constexpr int ClientWidth = 176;
constexpr int ClientHeight = 174;
constexpr unsigned BodyColour = 15921906;
constexpr unsigned FocusColour = 11925759;

void setBase(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

} // namespace

TFrmCallMemo::TFrmCallMemo(QWidget *owner) : TSkinForm(owner)
{
    setObjectName(QStringLiteral("TFrmCallMemo"));
    setWindowTitle(QStringLiteral("전화메모"));
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(TColorToQColor(2960685), TColorToQColor(12615680), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    PnlMain = new QFrame(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    PnlMain->setFrameShape(QFrame::StyledPanel);
    PnlMain->setGeometry(6, 34, ClientWidth - 12, 96);
    MmText = new QPlainTextEdit(PnlMain);
    MmText->setObjectName(QStringLiteral("MmText"));
    MmText->setGeometry(2, 2, PnlMain->width() - 4, PnlMain->height() - 4);
    MmText->setFont(UiFont(9));
    MmText->setTabChangesFocus(true);
    MmText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBase(MmText, Qt::white);
    // The filter has to sit on the memo itself: QPlainTextEdit would otherwise take Enter as a
    // line break before the form could act on it.
    MmText->installEventFilter(this);
    connect(MmText, &QPlainTextEdit::textChanged, this, [this] { MmTextChange(); });

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setFlat(true);
    BtnOk->setAutoDefault(false);
    QPixmap glyph;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", glyph)) {
        BtnOk->setIcon(QIcon(glyph));
        BtnOk->setIconSize(glyph.size());
    }
    BtnOk->setGeometry((ClientWidth - 90) / 2, ClientHeight - 38, 90, 30);
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
}

void TFrmCallMemo::Prepare(const std::string &textIn, const std::string &title)
{
    setWindowTitle(text::qs(title));
    // This also sets the measure for the first edit of an overlong text: given 100 bytes, a change
    // to 98 passes and one to 101 is undone.
    accepted_ = text::qs(textIn);
    restoring_ = true;
    MmText->setPlainText(accepted_);
    restoring_ = false;
    MmText->moveCursor(QTextCursor::End);
}

std::string TFrmCallMemo::TrimmedText() const
{
    return std::string(TrimBlanks(text::us(MmText->toPlainText())));
}

void TFrmCallMemo::MmTextChange()
{
    if (restoring_)
        return;
    const QString now = MmText->toPlainText();
    // Counted in CP949 bytes, not characters: a Hangul syllable takes two and an ASCII letter one,
    // so 40 syllables fill the 80 bytes.
    const std::size_t bytes = text::cp949Length(text::us(now));
    // Typing never makes the text longer than the limit; a longer text given in may only shrink.
    if (bytes > static_cast<std::size_t>(MaxTextBytes) && bytes > text::cp949Length(text::us(accepted_))) {
        // The caret goes back by as many characters as the refused edit added: with 40 characters
        // accepted and one typed at position 5, it stands at 6 of 41 and returns to 5.
        const int caret = std::min<int>(MmText->textCursor().position() - (now.size() - accepted_.size()),
                                        accepted_.size());
        // setPlainText emits textChanged at once, so without the flag this method would be entered
        // again from inside itself.
        restoring_ = true;
        MmText->setPlainText(accepted_);
        restoring_ = false;
        QTextCursor c = MmText->textCursor();
        c.setPosition(std::max(0, caret));
        MmText->setTextCursor(c);
        return;
    }
    accepted_ = now;
}

bool TFrmCallMemo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MmText) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                BtnOk->click();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                reject();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            setBase(MmText, TColorToQColor(FocusColour));
            SetImeMode(true, MmText);
            break;
        case QEvent::FocusOut:
            setBase(MmText, Qt::white);
            break;
        default:
            break;
        }
    }
    return TSkinForm::eventFilter(watched, event);
}

void EditCallMemo(QWidget *owner, int x, int y, std::string &textIO, const std::string &title)
{
    TFrmCallMemo form(owner);
    form.Prepare(textIO, title);
    form.move(x, y);
    const bool ok = form.exec() == QDialog::Accepted;
    // The caller's text is replaced on cancel too, so a caller that needs the old text has to keep
    // a copy.
    textIO = ok ? form.TrimmedText() : std::string();
}
