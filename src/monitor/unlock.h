#pragma once
// TFrmUnlock: the small modal window that asks for the password ending the screen lock. It only
// collects the text (EdPasswd); the main window compares it. Enter confirms, Esc cancels.

#include "controls/SkinForm.h"

class QLineEdit;
class QPushButton;

class TFrmUnlock : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 326;
    static constexpr int ClientHeight = 167;

    explicit TFrmUnlock(QWidget *parent = nullptr);

    // What was typed.
    QString Password() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *EdPasswd = nullptr;
    QPushButton *BtnOk = nullptr;
};
