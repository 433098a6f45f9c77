// The task editor and the one-click state change against the fake Google calendar.

#include "calendar/taskform.h"

#include "calendar/google_editors.h"
#include "fakes/find_child.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Seeds the fake with two task lists before each test, then drives TFrmTask or ToggleTaskDone
// against it. Results are checked from both sides: the exact JSON bodies that were sent, and the
// task the fake holds afterwards. Items handed to the editor are built from the fake's current
// task, so a test that saves twice has to build its item again in between.
class TaskEditorTest : public GoogleEditorTest {
protected:
    void SetUp() override
    {
        GoogleEditorTest::SetUp();
        // This list is added first, and the first test relies on that: it expects this title at
        // index 0 of the list picker and uses it when no list is asked for.
        own = google.addTaskList({{"title", "me의 목록"}});
        work = google.addTaskList({{"title", "업무"}});
    }

    // The task must already exist in the fake, since the lookup is dereferenced unchecked. Every
    // returned item points at the one node of the fixture, so a later call for another list also
    // changes the list of items made earlier.
    TGoogleItem itemOf(const std::string &list, const std::string &id)
    {
        node.IsTaskList = true;
        node.Id = list;
        TGoogleItem item;
        item.Node = &node;
        item.Id = id;
        FillGoogleItem(item, nlohmann::ordered_json::parse(google.task(list, id)->dump()), true, {});
        return item;
    }

    TPlanNode node;
    std::string own, work;
};

} // namespace

TEST_F(TaskEditorTest, ANewTaskGoesOutWholeIntoTheChosenList)
{
    writeLists();
    GoogleEditContext c = context(when(2027, 3, 10));
    TFrmTask f(c, work, nullptr);
    f.LoadTask();
    // The lists under their Google titles, the requested one chosen.
    auto *lists = fakes::child<QComboBox>(f, "CbTodo");
    ASSERT_EQ(lists->count(), 2);
    EXPECT_EQ(lists->itemText(0).toStdString(), "me의 목록");
    EXPECT_EQ(lists->currentText().toStdString(), "업무");
    EXPECT_EQ(fakes::child<QDateEdit>(f, "DateFinal")->date(), QDate(2027, 3, 10));
    // OK stays disabled while the name is empty. BtnOkClick is called directly below, so the
    // button's enabling after the name is typed isn't covered here.
    EXPECT_FALSE(fakes::child<QPushButton>(f, "BtnOk")->isEnabled());
    fakes::child<QLineEdit>(f, "EdName")->setText("보고 \"초안\"");
    ASSERT_TRUE(f.BtnOkClick());
    // Comparing the whole vector also proves there was exactly one POST. The untouched description
    // adds no "notes" key, while the open status is sent explicitly.
    EXPECT_EQ(bodies("POST", "/tasks/v1/lists/" + work + "/tasks"),
              std::vector<Json>{Json({{"title", "보고 \"초안\""}, {"due", "2027-03-10T00:00:00.000Z"}, {"status", "needsAction"}})});

    TFrmTask done(c, "", nullptr);
    done.LoadTask();
    EXPECT_EQ(fakes::child<QComboBox>(done, "CbTodo")->currentIndex(), 0) << "no list asked: the first";
    fakes::child<QLineEdit>(done, "EdName")->setText("끝난 일");
    // click() also emits clicked(), as a user's click would; setChecked() would emit only
    // toggled().
    fakes::child<QCheckBox>(done, "ChkComplete")->click();
    EXPECT_EQ(fakes::child<QLineEdit>(done, "EdComplete")->text().toStdString(), "완료됨");
    fakes::child<QPlainTextEdit>(done, "MmDescription")->setPlainText("한 줄\n두 줄\n");
    ASSERT_TRUE(done.BtnOkClick());
    // The description's final newline is dropped and the inner one kept. The completion day, 3
    // March, differs from the due day, 10 March, so one can't be mistaken for the other.
    EXPECT_EQ(bodies("POST", "/tasks/v1/lists/" + own + "/tasks"),
              std::vector<Json>{Json({{"title", "끝난 일"}, {"due", "2027-03-10T00:00:00.000Z"}, {"notes", "한 줄\n두 줄"},
                                      {"status", "completed"}, {"completed", "2027-03-03T00:00:00.000Z"}})});
    EXPECT_TRUE(errors.empty());
    if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty()) {
        f.show();
        f.grab().save(QDir(QString::fromUtf8(dir)).filePath("taskform.png"));
    }
}

TEST_F(TaskEditorTest, AChangedTaskSendsOnlyWhatChanged)
{
    const std::string undated = google.addTask(work, {{"title", "기한 없는 일"}, {"notes", "메모"}});
    const std::string path = "/tasks/v1/lists/" + work + "/tasks/" + undated;
    struct Case {
        const char *name;
        std::function<void(TFrmTask &)> change;
        Json patch;
    };
    // The cases run in order on the same task and build on each other: "open again" only reopens
    // it because "done" completed it just before.
    const std::vector<Case> cases = {
        // No due date comes in only because the picker proposes one.
        {"notes", [](TFrmTask &f) { fakes::child<QPlainTextEdit>(f, "MmDescription")->setPlainText("새 메모"); },
         {{"notes", "새 메모"}}},
        {"due chosen", [](TFrmTask &f) { fakes::child<QDateEdit>(f, "DateFinal")->setDate(QDate(2027, 4, 1)); },
         {{"due", "2027-04-01T00:00:00.000Z"}}},
        {"done", [](TFrmTask &f) { fakes::child<QCheckBox>(f, "ChkComplete")->click(); },
         {{"status", "completed"}, {"completed", "2027-03-03T00:00:00.000Z"}}},
        {"open again", [](TFrmTask &f) { fakes::child<QCheckBox>(f, "ChkComplete")->click(); },
         {{"status", "needsAction"}, {"completed", nullptr}}},
    };
    for (const Case &k : cases) {
        writeLists();
        const TGoogleItem current = itemOf(work, undated);
        GoogleEditContext c = context();
        TFrmTask f(c, "", &current);
        f.LoadTask();
        EXPECT_FALSE(fakes::child<QComboBox>(f, "CbTodo")->isEnabled()) << k.name;
        EXPECT_EQ(fakes::child<QLineEdit>(f, "EdName")->text().toStdString(), "기한 없는 일") << k.name;
        const Json before = withoutStamps(*google.task(work, undated));
        k.change(f);
        // Drops the earlier cases' requests, so the comparison below sees this save alone.
        google.clearRequests();
        ASSERT_TRUE(f.BtnOkClick()) << k.name;
        ASSERT_EQ(bodies("PATCH", path), std::vector<Json>{k.patch}) << k.name;
        Json expected = before;
        // A JSON merge patch removes keys whose value is null. For "open again", status becomes
        // needsAction and "completed" disappears from the expected task instead of staying as
        // null.
        expected.merge_patch(k.patch);
        EXPECT_EQ(withoutStamps(*google.task(work, undated)), expected) << k.name;
    }
}

TEST_F(TaskEditorTest, TheStateClickReversesTheStateAndNothingElse)
{
    const std::string t = google.addTask(work, {{"title", "say \"hi\" \\ 안녕"}, {"notes", "a\nb"},
                                                {"due", "2027-03-05T00:00:00.000Z"}});
    const std::string path = "/tasks/v1/lists/" + work + "/tasks/" + t;
    GoogleEditContext c = context();
    const Json original = withoutStamps(*google.task(work, t));

    writeLists();
    ASSERT_TRUE(ToggleTaskDone(c, itemOf(work, t)));
    // Requests aren't cleared between the two toggles, so back() picks the latest PATCH.
    EXPECT_EQ(bodies("PATCH", path).back(), Json({{"status", "completed"}, {"completed", "2027-03-03T00:00:00.000Z"}}));
    EXPECT_EQ(google.task(work, t)->at("status"), "completed");

    writeLists();
    ASSERT_TRUE(ToggleTaskDone(c, itemOf(work, t)));
    EXPECT_EQ(bodies("PATCH", path).back(), Json({{"status", "needsAction"}, {"completed", nullptr}}));
    EXPECT_EQ(withoutStamps(*google.task(work, t)), original) << "title, notes and due as they were";

    // Without the list's cache file, or without the task in it, nothing is sent.
    google.clearRequests();
    TGoogleItem unknown = itemOf(work, t);
    // Only the id is changed, after the item was filled, so its content is still that of a real
    // task.
    unknown.Id = "gone";
    EXPECT_FALSE(ToggleTaskDone(c, unknown));
    std::filesystem::remove(client->DataFile(ListCacheFile(work)));
    EXPECT_FALSE(ToggleTaskDone(c, itemOf(work, t)));
    // The requests were cleared once before both refused calls, so this covers the two together,
    // and reads as well as writes.
    EXPECT_TRUE(google.requests().empty());
}
