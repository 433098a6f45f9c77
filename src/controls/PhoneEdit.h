#pragma once
// An edit for a Korean phone number: it holds only digits and the dashes it puts in itself, and
// re-formats its text with FormatPhoneNumber after every change (typed, pasted, committed by an
// input method or set by code), the caret then at the end.

#include <QLineEdit>
#include <QString>

#include <string>
#include <string_view>

class TPhoneEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TPhoneEdit(QWidget *parent = nullptr);

    // The one phone-number formatter of the program, for stored numbers too (digits only). The
    // digits of value grouped by their prefix and count: first digit not 0: 4 -> 3-1, 7 -> 3-4,
    // 8 -> 4-4; "02": 3 -> 2-1, 6 -> 2-3-1, 9 -> 2-3-4, 10 -> 2-4-4; "01": 4 -> 3-1, 7 -> 3-3-1,
    // 10 -> 3-3-4, 11 -> 3-4-4; "0" and another digit: 3 -> 3, 6 -> 3-3, 9 -> 3-2-4, 10 -> 3-3-4,
    // 11 -> 3-4-4. No digits give "", any other count gives value itself, unchanged.
    static std::string FormatPhoneNumber(std::string_view value);
    static QString FormatPhoneNumber(const QString &value);
    static std::string FormatPhoneNumber(const char *value) { return FormatPhoneNumber(std::string_view(value)); }

    // The text without its dashes.
    virtual QString PhoneDigits() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    class Formatter;
    friend class Formatter;
    // The new text of the edit as it becomes its text: what came in since the last formatting
    // keeps only its digits, then the whole is formatted.
    QString ReformatText(const QString &now);

    QString shown_; // the text as last formatted
};
