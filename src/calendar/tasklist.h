#pragma once
// TFrmTaskList ("할일 목록 추가" / "할일 목록 수정"): the modal editor of a Google task list's name.

#include "calendar/geditor.h"
#include "controls/SkinForm.h"

class QLineEdit;
class QPushButton;
struct TPlanNode;

class TFrmTaskList : public TSkinForm {
    Q_OBJECT

public:
    TFrmTaskList(GoogleEditContext &context, const TPlanNode *node, QWidget *parent = nullptr);
    // Writes the request and sends it; true when it went out (the window then closes).
    bool BtnOkClick();

    const TPlanNode *EditedNode;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    GoogleEditContext &context_;
    QLineEdit *EdName;
    QPushButton *BtnOk;
};

// Opens the editor at (x, or 0 when x is negative; y) for the list of node (null: a new one).
bool EditGoogleTaskList(QWidget *owner, GoogleEditContext &context, int x, int y, const TPlanNode *node);
