#pragma once
// TFrmCallMemo: the short text of an SMS to the people of a schedule entry, at most 80 CP949 bytes,
// under a caption of the caller's choice. Enter is OK (the memo never takes a line break), Esc and
// the close button leave without OK.

#include "controls/SkinForm.h"

#include <QString>

#include <string>

class QFrame;
class QPlainTextEdit;
class QPushButton;

class TFrmCallMemo : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int MaxTextBytes = 80;

    explicit TFrmCallMemo(QWidget *owner = nullptr);

    // The caption, the text shown (whole, even beyond the limit) and the limit for what is typed.
    void Prepare(const std::string &text, const std::string &title);
    // The memo's text without blanks and line breaks at both ends.
    std::string TrimmedText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void MmTextChange();

    QFrame *PnlMain = nullptr;
    QPlainTextEdit *MmText = nullptr;
    QPushButton *BtnOk = nullptr;
    QString accepted_; // the last text within the limit (or the text given in)
    bool restoring_ = false;
};

// Shows the memo modally with its top-left corner at (x, y). Text: on OK the memo's text without
// blanks at both ends (empty when nothing else is left); on any other close, empty.
void EditCallMemo(QWidget *owner, int x, int y, std::string &text, const std::string &title);
