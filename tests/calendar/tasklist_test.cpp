// The task-list editor against the fake Google calendar.

#include "calendar/tasklist.h"

#include "calendar/google_editors.h"
#include "fakes/find_child.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Takes one list through its life in the editor. Opened without a node, the dialog adds a list
// with a POST; opened with a node carrying the new list's id, it renames that list with a PATCH.
// Both bodies hold the title alone.
TEST_F(GoogleEditorTest, TaskListsAreAddedAndRenamedByTheirNameAlone)
{
    GoogleEditContext c = context();
    {
        TFrmTaskList f(c, nullptr);
        EXPECT_EQ(f.windowTitle().toStdString(), "할일 목록 추가");
        f.show();
        // Enter with an empty name does nothing.
        QTest::keyClick(&f, Qt::Key_Return);
        EXPECT_TRUE(google.requests().empty());
        EXPECT_TRUE(f.isVisible());
        // The surrounding blanks are there to be trimmed: the POST below must carry the bare name.
        fakes::child<QLineEdit>(f, "EdName")->setText(" 장보기 ");
        QTest::keyClick(fakes::child<QLineEdit>(f, "EdName"), Qt::Key_Return);
        EXPECT_EQ(f.result(), QDialog::Accepted);
        if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty())
            f.grab().save(QDir(QString::fromUtf8(dir)).filePath("tasklist.png"));
    }
    EXPECT_EQ(bodies("POST", "/tasks/v1/users/@me/lists"), std::vector<Json>{Json({{"title", "장보기"}})});
    // Stops the test here if nothing was created, since the next line reads the first id.
    ASSERT_EQ(google.taskListIds().size(), 1u);
    const std::string id = google.taskListIds()[0];

    TPlanNode node = planNode(true, 1, "장보기", id);
    TFrmTaskList f(c, &node);
    EXPECT_EQ(f.windowTitle().toStdString(), "할일 목록 수정");
    EXPECT_EQ(fakes::child<QLineEdit>(f, "EdName")->text().toStdString(), "장보기");
    fakes::child<QLineEdit>(f, "EdName")->setText("주말 장보기");
    ASSERT_TRUE(f.BtnOkClick());
    // The id from the node selects the list in the path, so the rename changes the existing list.
    EXPECT_EQ(bodies("PATCH", "/tasks/v1/users/@me/lists/" + id), std::vector<Json>{Json({{"title", "주말 장보기"}})});
    EXPECT_EQ(google.taskList(id)->at("title"), "주말 장보기");
    EXPECT_TRUE(errors.empty());
}
