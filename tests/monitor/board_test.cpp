/*
 * Checks the tree in which the user picks the cafes and boards to watch, together with the file
 * that keeps the choice. LoadBoardSelection reads board.dat into the shared lists, TFrmBoard shows
 * them as check boxes, and the OK button writes the file again, so a test loads first, then builds
 * the form, clicks and compares bytes. A line "0|" names a whole cafe and "1|" a single board. A
 * missing file means that all is watched, an empty one that nothing is.
 */
#include "monitor/board.h"

#include "core/records.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "monitor/alerts.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using fakes::fileBytes;

// ASSERT_TRUE leaves this helper but not the calling test, which goes on with its failure already
// recorded.
void writeBytes(const std::string &name, const std::string &bytes) { ASSERT_TRUE(fakes::writeBytes(name, bytes)); }

// Two cafes A and B with two boards each (a1, a2 and b1, b2).
struct BoardTreeTest : ::testing::Test {
    TempHome home;
    TDaumLists lists;

    void SetUp() override
    {
        ASSERT_TRUE(home.ok());
        MessageBox::reset();
        // Filled backwards, B before A and 2 before 1, so a sorted tree cannot come from the order
        // of the lists.
        for (const char *code : {"B", "A"}) {
            auto cafe = std::make_unique<TCafeRec>();
            cafe->CafeCode = code;
            cafe->Name = std::string("cafe ") + code;
            lists.CafeList.push_back(std::move(cafe));
            for (const char *n : {"2", "1"}) {
                auto board = std::make_unique<TBoardRec>();
                board->CafeCode = code;
                // The letter is the cafe code in lower case: for "B" it is 'B' - 'A' + 'a', which
                // is 'b', and with "2" the id becomes "b2".
                board->BoardId = std::string(1, char(code[0] - 'A' + 'a')) + n;
                board->Name = "board " + board->BoardId.str();
                lists.BoardList.push_back(std::move(board));
            }
        }
    }
    void TearDown() override { MessageBox::reset(); }

    // Has to run before a form is built, since the form takes its check marks from the lists.
    void load() { LoadBoardSelection(lists, "board.dat"); }

    // Searches all levels for the exact text and takes the first hit. That is enough because no
    // two nodes of this tree share a name.
    static QTreeWidgetItem *node(TFrmBoard &form, const QString &name)
    {
        auto *tree = fakes::child<QTreeWidget>(form, "TreeView");
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    // The user clicks a node's check box.
    static void click(TFrmBoard &form, const QString &name)
    {
        QTreeWidgetItem *item = node(form, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // A partly checked node counts as not checked and becomes checked. The change is made on
        // the item itself, and the form carries it on to the boards below and the nodes above.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    // The node is used without a null check, so the name must be in the tree. Partly checked reads
    // as false.
    static bool checked(TFrmBoard &form, const QString &name) { return node(form, name)->checkState(0) == Qt::Checked; }
    static void ok(TFrmBoard &form) { fakes::child<QPushButton>(form, "BtnOk")->click(); }
};

} // namespace

TEST(BoardNames, CompareTextFoldsAsciiOnly)
{
    // Hangul in UTF-8 has bytes above the ASCII range, so it sorts after the letters.
    std::vector<std::string> names{"b", "가", "A"};
    std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return CompareText(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "가"}));
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
}

TEST_F(BoardTreeTest, TreeIsSortedAndWithoutAFileAllIsCheckedAndStaysSo)
{
    load();
    TFrmBoard form(lists);
    auto *tree = fakes::child<QTreeWidget>(form, "TreeView");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "전체");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), "cafe A");
    EXPECT_EQ(root->child(0)->child(0)->text(0), "board a1");
    EXPECT_EQ(root->child(1)->child(1)->text(0), "board b2");
    for (const char *n : {"전체", "cafe A", "board a1", "board b2"}) EXPECT_TRUE(checked(form, n)) << n;
    ok(form);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // With everything still checked OK writes no file, so the next load again finds none and
    // watches all.
    EXPECT_EQ(fileBytes("board.dat"), "<missing>");
}

TEST_F(BoardTreeTest, OneCafeWritesItsLineThenItsBoards)
{
    // An empty file is not a missing one: it starts with nothing checked.
    writeBytes("board.dat", "");
    load();
    TFrmBoard form(lists);
    EXPECT_FALSE(checked(form, "전체"));
    EXPECT_FALSE(checked(form, "board a1"));
    click(form, "cafe A");
    EXPECT_TRUE(checked(form, "board a1"));
    EXPECT_TRUE(checked(form, "board a2"));
    ok(form);
    EXPECT_EQ(fileBytes("board.dat"), "0|A\r\n1|a1\r\n1|a2\r\n");
}

TEST_F(BoardTreeTest, UncheckingOneBoardUnderAllUnchecksEveryAncestor)
{
    load();
    TFrmBoard form(lists);
    // Everything was checked, so this click takes b1 away. Cafe B is no longer whole and loses its
    // "0|" line, while b2 keeps its own.
    click(form, "board b1");
    EXPECT_FALSE(checked(form, "cafe B"));
    EXPECT_FALSE(checked(form, "전체"));
    EXPECT_TRUE(checked(form, "cafe A"));
    ok(form);
    EXPECT_EQ(fileBytes("board.dat"), "0|A\r\n1|a1\r\n1|a2\r\n1|b2\r\n");
}

TEST_F(BoardTreeTest, NothingCheckedWatchesNothing)
{
    load();
    TFrmBoard form(lists);
    // The root starts checked, so the click clears the whole tree. The file must then exist and be
    // empty, because without it the next load would watch all boards again.
    click(form, "전체");
    EXPECT_FALSE(checked(form, "board a1"));
    ok(form);
    EXPECT_EQ(fileBytes("board.dat"), "");

    load();
    EXPECT_FALSE(lists.WatchAllBoards);
    for (const char *id : {"a1", "b2"}) {
        TArticleRec article;
        article.CafeCode = id[0] == 'a' ? "A" : "B";
        article.BoardId = id;
        EXPECT_FALSE(PassesBoardSelection(article, lists.SelectionList, lists.WatchAllBoards)) << id;
    }

    TFrmBoard again(lists); // and it reopens with nothing checked
    EXPECT_FALSE(checked(again, "전체"));
    EXPECT_FALSE(checked(again, "board a1"));
}

TEST_F(BoardTreeTest, LinesOfBoardsNotReadNowAreKept)
{
    // Neither the board "gone" nor the cafe "Z" is in the lists, so the tree has no node for them.
    // Their lines must still come through the save; they follow the boards of the tree in their
    // old order.
    writeBytes("board.dat", "1|a1\r\n1|gone\r\n0|Z\r\n");
    load();
    TFrmBoard form(lists);
    EXPECT_TRUE(checked(form, "board a1"));
    EXPECT_FALSE(checked(form, "board a2"));
    click(form, "board b2");
    ok(form);
    EXPECT_EQ(fileBytes("board.dat"), "1|a1\r\n1|b2\r\n1|gone\r\n0|Z\r\n");
}

TEST_F(BoardTreeTest, CloseAndEscLeaveTheFile)
{
    writeBytes("board.dat", "1|a1\r\n");
    load();
    TFrmBoard form(lists);
    // Checks the whole tree, so a save on reject would show in the file.
    click(form, "전체");
    form.reject();
    EXPECT_EQ(fileBytes("board.dat"), "1|a1\r\n");
    EXPECT_EQ(lists.CafeList.size(), 2u); // the shared lists are untouched
}
