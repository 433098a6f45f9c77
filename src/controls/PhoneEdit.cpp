#include "controls/PhoneEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

#include <initializer_list>

namespace {

std::string grouped(const std::string &digits, std::initializer_list<size_t> parts)
{
    std::string out;
    size_t at = 0;
    for (size_t part : parts) {
        if (!out.empty()) out += '-';
        out += digits.substr(at, part);
        at += part;
    }
    return out;
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

std::string TPhoneEdit::FormatPhoneNumber(std::string_view value)
{
    std::string d;
    for (char c : value)
        if (c >= '0' && c <= '9') d += c;
    if (d.empty()) return {};
    const size_t n = d.size();
    if (d[0] != '0') {
        if (n == 4) return grouped(d, {3, 1});
        if (n == 7) return grouped(d, {3, 4});
        if (n == 8) return grouped(d, {4, 4});
    } else if (n >= 2 && d[1] == '2') {
        if (n == 3) return grouped(d, {2, 1});
        if (n == 6) return grouped(d, {2, 3, 1});
        if (n == 9) return grouped(d, {2, 3, 4});
        if (n == 10) return grouped(d, {2, 4, 4});
    } else if (n >= 2 && d[1] == '1') {
        if (n == 4) return grouped(d, {3, 1});
        if (n == 7) return grouped(d, {3, 3, 1});
        if (n == 10) return grouped(d, {3, 3, 4});
        if (n == 11) return grouped(d, {3, 4, 4});
    } else if (n >= 2) {
        if (n == 3) return d;
        if (n == 6) return grouped(d, {3, 3});
        if (n == 9) return grouped(d, {3, 2, 4});
        if (n == 10) return grouped(d, {3, 3, 4});
        if (n == 11) return grouped(d, {3, 4, 4});
    }
    return std::string(value);
}

QString TPhoneEdit::FormatPhoneNumber(const QString &value)
{
    return QString::fromStdString(FormatPhoneNumber(value.toStdString()));
}

// Formats the text in the edit's own validation step, so that every change (typed, pasted,
// dropped, committed by an input method or set by code) becomes the formatted text before the
// edit shows it or reports it changed.
class TPhoneEdit::Formatter : public QValidator {
public:
    explicit Formatter(TPhoneEdit *edit) : QValidator(edit), edit_(edit) {}
    State validate(QString &input, int &pos) const override
    {
        input = edit_->ReformatText(input);
        pos = int(input.size());
        return Acceptable;
    }

private:
    TPhoneEdit *edit_;
};

TPhoneEdit::TPhoneEdit(QWidget *parent) : QLineEdit(parent)
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhDigitsOnly);
    setValidator(new Formatter(this));
}

QString TPhoneEdit::PhoneDigits() const
{
    return text().remove(QLatin1Char('-'));
}

void TPhoneEdit::keyPressEvent(QKeyEvent *event)
{
    // Printable characters other than digits (the space and Hangul included) never get in;
    // control keys and shortcuts pass.
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() && !isDigit(typed.at(0))) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TPhoneEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Text being composed is never a phone number; a commit reaches the text and is cleaned there.
    if (event->commitString().isEmpty()) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

QString TPhoneEdit::ReformatText(const QString &now)
{
    qsizetype head = 0;
    while (head < now.size() && head < shown_.size() && now.at(head) == shown_.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < now.size() - head && tail < shown_.size() - head
           && now.at(now.size() - 1 - tail) == shown_.at(shown_.size() - 1 - tail))
        ++tail;
    QString cleaned = now.left(head);
    for (QChar c : now.mid(head, now.size() - head - tail))
        if (isDigit(c)) cleaned += c;
    cleaned += now.right(tail);
    shown_ = FormatPhoneNumber(cleaned);
    return shown_;
}
