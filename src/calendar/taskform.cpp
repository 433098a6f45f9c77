/*
 * Fills a modal form from the cached Google data, turns its controls into a JSON body and writes
 * that body to ActionFile before calling the matching operation in Ops. The constructor builds the
 * controls and the list choices, LoadTask then puts in the edited task and keeps the resulting
 * Body as a baseline, and BtnOkClick sends the difference from that baseline or, for a new task,
 * the whole body. LoadTask must therefore run before the user edits anything, as EditGoogleTask
 * arranges. ToggleTaskDone takes the same path of file, then request, without a window.
 */
#include "calendar/taskform.h"

#include "calendar/gcache.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "platform/datetime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr unsigned SkinShadow = 2960685, SkinFrame = 12615680, SkinBody = 15921906;

// Gives an empty string both for a missing member and for one that is not a string, such as null,
// so callers can compare or show the result without a check of their own.
std::string str(const nlohmann::ordered_json &j, const char *name)
{
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QDate qdate(double d)
{
    const dt::Civil c = dt::decode(d);
    return QDate(c.year, c.month, c.day);
}

// Writes the picked day as midnight UTC with no conversion from local time, so the 5th on the form
// goes out as the 5th in every time zone.
std::string dayText(const QDate &d)
{
    return d.toString("yyyy-MM-dd").toStdString() + "T00:00:00.000Z";
}

} // namespace

TFrmTask::TFrmTask(GoogleEditContext &context, const std::string &requestedListId, const TGoogleItem *item,
                   QWidget *parent)
    : TSkinForm(parent), EditedItem(item), context_(context)
{
    setObjectName("TFrmTask");
    setWindowTitle(QStringLiteral("할일 추가"));
    setFixedSize(374, 345);
    SetSkin(TColorToQColor(SkinShadow), TColorToQColor(SkinFrame), TColorToQColor(SkinBody));
    AddSkinButtons(CloseButton);
    auto label = [this](const char *text, int y) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(10, y, 80, 22);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    label("할일목록 :", 44);
    label("할일 :", 74);
    label("설명 :", 104);
    label("마감날짜 :", 214);
    label("완료 :", 244);
    label("완료날짜 :", 274);
    CbTodo = new QComboBox(this);
    CbTodo->setObjectName("CbTodo");
    CbTodo->setGeometry(96, 44, 260, 22);
    EdName = new QLineEdit(this);
    EdName->setObjectName("EdName");
    EdName->setMaxLength(80);
    EdName->setGeometry(96, 74, 260, 22);
    MmDescription = new QPlainTextEdit(this);
    MmDescription->setObjectName("MmDescription");
    MmDescription->setGeometry(96, 104, 260, 100);
    MmDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
    DateFinal = new QDateEdit(this);
    DateFinal->setObjectName("DateFinal");
    DateFinal->setDisplayFormat("yyyy.MM.dd");
    DateFinal->setCalendarPopup(true);
    DateFinal->setGeometry(96, 214, 120, 22);
    ChkComplete = new QCheckBox(this);
    ChkComplete->setObjectName("ChkComplete");
    ChkComplete->setGeometry(96, 244, 20, 22);
    EdComplete = new QLineEdit(QStringLiteral("진행중"), this);
    EdComplete->setObjectName("EdComplete");
    EdComplete->setReadOnly(true);
    EdComplete->setGeometry(120, 244, 96, 22);
    DateComplete = new QDateEdit(this);
    DateComplete->setObjectName("DateComplete");
    DateComplete->setDisplayFormat("yyyy.MM.dd");
    DateComplete->setGeometry(96, 274, 120, 22);
    // The user cannot edit this date; LoadTask fills it from the task and ChkCompleteClick sets it
    // to today.
    DateComplete->setEnabled(false);
    BtnOk = MakeOkButton(this, QRect(137, 308, 100, 28));
    for (QWidget *w : std::initializer_list<QWidget *>{EdName, MmDescription, CbTodo, DateFinal}) ColourOnFocus(w);
    SetImeMode(true, EdName);

    if (const auto lists = ReadDataJson(context_.Client, TaskListFile))
        if (const auto items = lists->find("items"); items != lists->end() && items->is_array())
            for (const auto &e : *items) {
                // Each list goes into TaskLists and the combo box in the same step, so an index
                // into one is an index into the other. BtnOkClick relies on this to find the list
                // id; sorting or filtering just one of them would send the task to the wrong list.
                TaskLists.push_back({str(e, "id"), str(e, "title")});
                CbTodo->addItem(QString::fromStdString(TaskLists.back().Title));
            }
    // The first list is chosen when requestedListId matches none. With no lists at all the index
    // is -1, which BtnOkClick refuses.
    int chosen = 0;
    for (std::size_t i = 0; i < TaskLists.size(); ++i)
        if (TaskLists[i].Id == requestedListId) chosen = int(i);
    CbTodo->setCurrentIndex(TaskLists.empty() ? -1 : chosen);
    DateFinal->setDate(qdate(context_.NewItemDate));
    DateComplete->setDate(qdate(context_.NewItemDate));

    connect(EdName, &QLineEdit::textChanged, this,
            [this] { BtnOk->setEnabled(!EdName->text().trimmed().isEmpty()); });
    // The clicked signal follows the user's presses but not setChecked, so LoadTask can tick the
    // box without ChkCompleteClick replacing the stored completion date with today.
    connect(ChkComplete, &QCheckBox::clicked, this, &TFrmTask::ChkCompleteClick);
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    EdName->setFocus();
}

void TFrmTask::ChkCompleteClick()
{
    if (ChkComplete->isChecked()) {
        EdComplete->setText(QStringLiteral("완료됨"));
        DateComplete->setDate(qdate(dt::today()));
    } else {
        // The date stays as it was, because Body leaves it out while the box is clear.
        EdComplete->setText(QStringLiteral("진행중"));
    }
}

void TFrmTask::LoadTask()
{
    if (EditedItem && EditedItem->Node) {
        setWindowTitle(QStringLiteral("할일 수정"));
        for (std::size_t i = 0; i < TaskLists.size(); ++i)
            if (TaskLists[i].Id == EditedItem->Node->Id) CbTodo->setCurrentIndex(int(i));
        // An existing task keeps its list: UpdateTask gets the list id from this box, so it has to
        // name the list the task is in.
        CbTodo->setEnabled(false);
        if (const auto e = FindCachedElement(context_.Client, ListCacheFile(EditedItem->Node->Id), EditedItem->Id)) {
            // The texts come whole from the cached element, not from the shortened fields of the item.
            EdName->setText(QString::fromStdString(str(*e, "title")));
            const bool done = str(*e, "status") == "completed";
            ChkComplete->setChecked(done);
            EdComplete->setText(done ? QStringLiteral("완료됨") : QStringLiteral("진행중"));
            hadDue_ = e->contains("due");
            if (hadDue_) DateFinal->setDate(qdate(EditedItem->Start));
            if (e->contains("completed")) DateComplete->setDate(qdate(EditedItem->End));
            MmDescription->setPlainText(QString::fromStdString(str(*e, "notes")));
        }
    }
    // Taken from the controls and not from the element, so both sides of the later comparison have
    // gone through the same trimming and date formatting. It has to be the last step here;
    // anything set after it would look like a user's change.
    loaded_ = Body();
}

nlohmann::ordered_json TFrmTask::Body() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["title"] = EdName->text().trimmed().toStdString();
    j["due"] = dayText(DateFinal->date());
    // An empty memo leaves the member out instead of sending an empty string.
    if (const std::string n = MemoText(MmDescription->toPlainText().toStdString()); !n.empty()) j["notes"] = n;
    if (ChkComplete->isChecked()) {
        j["status"] = "completed";
        j["completed"] = dayText(DateComplete->date());
    } else {
        j["status"] = "needsAction";
    }
    return j;
}

bool TFrmTask::BtnOkClick()
{
    // The index check also guards the lookup below, where -1 would turn into a huge subscript.
    if (EdName->text().trimmed().isEmpty() || CbTodo->currentIndex() < 0) return false;
    const std::string listId = TaskLists[std::size_t(CbTodo->currentIndex())].Id;
    try {
        if (EditedItem) {
            nlohmann::ordered_json patch = ChangedMembers(loaded_, Body());
            // A task without a due date keeps none unless the user chose one: the date proposed
            // in the picker is not in the patch while it stands unchanged.
            if (patch.contains("status") && patch["status"] == "needsAction") patch["completed"] = nullptr;
            // With nothing changed no file is written and no request made, yet the window closes
            // as accepted.
            if (!patch.empty()) {
                WriteBodyFile(context_.Client, ActionFile, patch.dump());
                context_.Ops.UpdateTask(listId, EditedItem->Id);
            }
        } else {
            WriteBodyFile(context_.Client, ActionFile, Body().dump());
            context_.Ops.InsertTask(listId);
        }
    } catch (const std::exception &e) {
        // A failed write or request leaves the window open with the user's input, so OK can be
        // pressed again.
        if (context_.ReportError) context_.ReportError(e.what());
        return false;
    }
    accept();
    return true;
}

bool EditGoogleTask(QWidget *owner, GoogleEditContext &context, const std::string &listId, int x,
                    const TGoogleItem *item, int y)
{
    // The fixed size set in the constructor makes width() and height() valid before the window is
    // shown, which the placement needs.
    TFrmTask form(context, listId, item, owner);
    KeepInWorkArea(x, y, form.width(), form.height());
    form.move(x, y);
    form.LoadTask();
    return form.exec() == QDialog::Accepted;
}

bool ToggleTaskDone(GoogleEditContext &context, const TGoogleItem &item)
{
    if (!item.Node) return false;
    const auto e = FindCachedElement(context.Client, ListCacheFile(item.Node->Id), item.Id);
    if (!e) return false;
    // Only the state changes; title, notes and due stay as they are at Google.
    nlohmann::ordered_json patch = nlohmann::ordered_json::object();
    // A missing or unknown status counts as not done, so the toggle then marks the task as
    // completed.
    if (str(*e, "status") == "completed") {
        patch["status"] = "needsAction";
        // Sent as an explicit null to clear the old completion date; a patch without the member
        // would leave that date in place.
        patch["completed"] = nullptr;
    } else {
        patch["status"] = "completed";
        patch["completed"] = dt::formatDateTime("yyyy-mm-dd", dt::today()) + "T00:00:00.000Z";
    }
    WriteBodyFile(context.Client, ActionFile, patch.dump());
    context.Ops.UpdateTask(item.Node->Id, item.Id);
    return true;
}
