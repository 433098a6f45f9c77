/*
 * Wraps one numeric editor in a frame widget and keeps the settings from which that editor can be
 * rebuilt. A change of alignment, line mode or wrapping is stored and then handed to RecreateWnd,
 * which carries the text across and hooks up the new editor; colour and font changes only touch
 * the look of the current one. Input is filtered on separate routes: eventFilter for keys, a
 * validator or the mime override for pastes, and numericOnly for text set by code. The focus
 * events seen by the same filter drive the look and the OnEnter and OnExit callbacks.
 */
#include "controls/AlignEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextDocument>
#include <QTextOption>

namespace {

bool numeric(QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'); }

QString numericOnly(const QString &text, bool lineBreaks)
{
    QString out;
    for (QChar c : text)
        if (numeric(c) || (lineBreaks && c == QLatin1Char('\n'))) out += c;
    return out;
}

// The multi-line editor: pasted and dropped text keeps only digits, "." and line breaks.
class NumericTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source->hasText()) return;
        QString text = source->text();
        // Line ends are unified before filtering, because numericOnly would delete a lone carriage
        // return and join two lines: "1\r2" must become "1\n2", not "12".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        insertPlainText(numericOnly(text, true));
    }
    // Composed text arrives without a key press that the filter could check, so the event is
    // swallowed and nothing is inserted.
    void inputMethodEvent(QInputMethodEvent *event) override { event->accept(); }
};

} // namespace

TAlignEdit::TAlignEdit(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    colorOnFocus_ = colorOnNoFocus_ = palette().color(QPalette::Base);
    fontOnFocus_ = fontOnNoFocus_ = font();
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Runs last: it reads the colours and fonts set above and adds the editor to the layout.
    RecreateWnd();
}

QWidget *TAlignEdit::editor() const
{
    return line_ ? static_cast<QWidget *>(line_) : static_cast<QWidget *>(multi_);
}

void TAlignEdit::RecreateWnd()
{
    // Text and focus live in the old editor, so both are read before it is deleted. A pointer
    // obtained from LineEditor or TextEditor is dead after this method.
    const QString text = (line_ || multi_) ? Text() : QString();
    const bool hadFocus = editor() && editor()->hasFocus();
    delete line_;
    delete multi_;
    line_ = nullptr;
    multi_ = nullptr;
    if (multiLine_) {
        multi_ = new NumericTextEdit(this);
        multi_->setTabChangesFocus(true);
        multi_->setLineWrapMode(wordWrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        QTextOption option = multi_->document()->defaultTextOption();
        option.setAlignment(alignment_);
        multi_->document()->setDefaultTextOption(option);
        multi_->setPlainText(text);
        // Connected once the text is in place, so carrying it over does not call OnChange.
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
            if (OnChange) OnChange();
        });
    } else {
        line_ = new QLineEdit(this);
        line_->setAlignment(alignment_ | Qt::AlignVCenter);
        // Covers edits that are not single key presses, such as a paste: one that would leave any
        // other character in the line is rejected whole.
        line_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), line_));
        line_->setText(numericOnly(text, false));
        connect(line_, &QLineEdit::textChanged, this, [this] {
            if (OnChange) OnChange();
        });
    }
    QWidget *now = editor();
    now->setAttribute(Qt::WA_InputMethodEnabled, false);
    now->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    now->installEventFilter(this);
    layout()->addWidget(now);
    setFocusProxy(now);
    applyLook(focused_);
    now->show();
    if (hadFocus) now->setFocus();
}

void TAlignEdit::applyLook(bool focused)
{
    QWidget *now = editor();
    QPalette colours = now->palette();
    colours.setColor(QPalette::Base, focused ? colorOnFocus_ : colorOnNoFocus_);
    now->setPalette(colours);
    now->setFont(focused ? fontOnFocus_ : fontOnNoFocus_);
}

void TAlignEdit::SetAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped before the comparison, so a difference in them alone causes no
    // rebuild; RecreateWnd adds AlignVCenter for the line editor itself.
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment == alignment_) return;
    alignment_ = alignment;
    RecreateWnd();
}

void TAlignEdit::SetColorOnFocus(const QColor &colour)
{
    colorOnFocus_ = colour;
    if (focused_) applyLook(true);
}

void TAlignEdit::SetColorOnNoFocus(const QColor &colour)
{
    colorOnNoFocus_ = colour;
    QPalette colours = editor()->palette();
    colours.setColor(QPalette::Base, colour);
    editor()->setPalette(colours);
}

void TAlignEdit::SetFontOnFocus(const QFont &font)
{
    fontOnFocus_ = font;
    if (focused_) applyLook(true);
}

void TAlignEdit::SetFontOnNoFocus(const QFont &font)
{
    fontOnNoFocus_ = font;
    editor()->setFont(font);
}

void TAlignEdit::SetExitOnReturn(bool on)
{
    if (on == exitOnReturn_) return;
    exitOnReturn_ = on;
    // ExitOnReturn and MultiLine are never both on, since Enter cannot both leave the edit and
    // break the line. WordWrap falls with MultiLine, and one rebuild covers both flags.
    if (on && multiLine_) {
        multiLine_ = false;
        wordWrap_ = false;
        RecreateWnd();
    }
}

void TAlignEdit::SetMultiLine(bool on)
{
    if (on == multiLine_) return;
    multiLine_ = on;
    if (on) exitOnReturn_ = false;
    else wordWrap_ = false; // the line editor drops the line breaks as it takes the text
    RecreateWnd();
}

void TAlignEdit::SetWordWrap(bool on)
{
    if (on == wordWrap_) return;
    wordWrap_ = on;
    // Wrapping is never on without MultiLine, so this branch is reached only when wrapping is
    // being turned on.
    if (!multiLine_) {
        multiLine_ = true;
        exitOnReturn_ = false;
    }
    RecreateWnd();
}

QString TAlignEdit::Text() const
{
    return line_ ? line_->text() : multi_->toPlainText();
}

void TAlignEdit::SetText(const QString &text)
{
    if (line_) line_->setText(numericOnly(text, false));
    else multi_->setPlainText(numericOnly(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), true));
}

bool TAlignEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != editor()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && exitOnReturn_) {
            focusNextChild();
            return true;
        }
        if (enter && !multiLine_) {
            QApplication::beep();
            return true;
        }
        // A single line has no row above or below, so Up acts as Left and Down as Right, with the
        // same modifiers. The substitute passes through this filter again, but it carries no text
        // and is neither Up nor Down, so it reaches the editor.
        if (!multiLine_ && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            QKeyEvent sideways(QEvent::KeyPress, key->key() == Qt::Key_Up ? Qt::Key_Left : Qt::Key_Right,
                               key->modifiers());
            QApplication::sendEvent(editor(), &sideways);
            return true;
        }
        const QString typed = key->text();
        // Control characters are not printable, so Backspace and shortcuts such as Ctrl+C go
        // through, while a letter or a minus sign stops here.
        if (!enter && !typed.isEmpty() && typed.at(0).isPrint() && !numeric(typed.at(0))) return true;
        break;
    }
    case QEvent::FocusIn:
        focused_ = true;
        // A click places the caret itself, so nothing is selected while the left button is down.
        if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton)) {
            if (line_) line_->selectAll();
            else multi_->selectAll();
        }
        applyLook(true);
        if (OnEnter) OnEnter();
        break;
    case QEvent::FocusOut:
        focused_ = false;
        applyLook(false);
        if (OnExit) OnExit();
        break;
    default:
        break;
    }
    // Focus events are only observed: they go on to the editor, which needs them for its caret.
    return QWidget::eventFilter(watched, event);
}
