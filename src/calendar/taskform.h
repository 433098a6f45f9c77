#pragma once
// TFrmTask ("할일 추가" / "할일 수정"): the modal editor of one Google task: its list, title, notes,
// due date and completion. A change sends only the members the user changed. ToggleTaskDone is
// the one-click change of a task's state from the view's item grid.

#include "calendar/geditor.h"
#include "controls/SkinForm.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct TGoogleItem;

struct TTaskListChoice {
    std::string Id;
    std::string Title;
};

class TFrmTask : public TSkinForm {
    Q_OBJECT

public:
    TFrmTask(GoogleEditContext &context, const std::string &requestedListId, const TGoogleItem *item,
             QWidget *parent = nullptr);

    void LoadTask();
    nlohmann::ordered_json Body() const;
    bool BtnOkClick();
    void ChkCompleteClick();

    const TGoogleItem *EditedItem;
    std::vector<TTaskListChoice> TaskLists;

private:
    GoogleEditContext &context_;
    QComboBox *CbTodo;
    QLineEdit *EdName, *EdComplete;
    QPlainTextEdit *MmDescription;
    QDateEdit *DateFinal, *DateComplete;
    QCheckBox *ChkComplete;
    QPushButton *BtnOk;
    bool hadDue_ = true;
    nlohmann::ordered_json loaded_;
};

bool EditGoogleTask(QWidget *owner, GoogleEditContext &context, const std::string &listId, int x,
                    const TGoogleItem *item, int y);

// Sends the task with its state reversed, from its element in its list's cache file; false (and
// nothing sent) when there is none. The request's failure is thrown.
bool ToggleTaskDone(GoogleEditContext &context, const TGoogleItem &item);
