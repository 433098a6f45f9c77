/*
 * Exercises the word-list rules first as plain functions and then through the form, where edits
 * and clicks are reported by the grid as if a user had made them. Form tests run in a temporary
 * home folder, so the list file they open and save belongs to one test alone. Message boxes are
 * scripted: the answer is queued before the action that asks, and the boxes shown are inspected
 * afterwards. Edits and deletions change WordList in memory, while the file is expected to change
 * on OK.
 */
#include "monitor/word.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using fakes::fileBytes;

// ASSERT_TRUE returns from the function it stands in, so a failed write is recorded here but the
// calling test still runs on.
void writeBytes(const std::string &name, const std::string &bytes) { ASSERT_TRUE(fakes::writeBytes(name, bytes)); }

// The message box record is shared between tests, so it is reset before and after each one;
// otherwise a queued answer or an old box would leak into the next.
struct WordFormTest : ::testing::Test {
    TempHome home;
    void SetUp() override
    {
        ASSERT_TRUE(home.ok());
        MessageBox::reset();
    }
    void TearDown() override { MessageBox::reset(); }

    // The user types into a cell of the entry column.
    static void type(TFrmWord &form, int row, const std::string &text)
    {
        // Row 0 holds the header, so entries start at row 1. The text goes in before the report,
        // which carries only the column and row.
        auto *grid = fakes::child<THyperGrid>(form, "HygWord");
        grid->SetCells(1, row, text);
        grid->reportEdited(1, row);
    }
    // A click in column 0 marks the row for BtnDel.
    static void mark(TFrmWord &form, int row)
    {
        fakes::child<THyperGrid>(form, "HygWord")->reportFixedClick(0, row);
    }
};

} // namespace

TEST(WordRules, EditRuleTrimsAppendsAndIgnoresBlanks)
{
    // Rows count from 1, so row 2 replaces the second word. An entry of blanks alone counts as no
    // edit and leaves the word in place. CR and LF each become one blank, so a pasted pair leaves
    // two.
    struct Case {
        std::vector<std::string> before;
        int row;
        std::string typed;
        WordEdit result;
        std::vector<std::string> after;
    } cases[] = {
        {{}, 1, "  사과 ", WordEdit::Appended, {"사과"}},
        {{"사과"}, 1, "   ", WordEdit::None, {"사과"}},
        {{"사과"}, 3, "배", WordEdit::Appended, {"사과", "배"}}, // the third row appends as the second
        {{"사과", "배"}, 2, " 감 ", WordEdit::Replaced, {"사과", "감"}},
        {{}, 1, "붙여\r\n넣은", WordEdit::Appended, {"붙여  넣은"}}, // pasted line breaks become blanks
    };
    for (const auto &c : cases) {
        // The edit changes the list in place, so it works on a copy of the const table row.
        auto words = c.before;
        EXPECT_EQ(ApplyWordEdit(words, c.row, c.typed), c.result) << c.typed;
        EXPECT_EQ(words, c.after) << c.typed;
    }
}

TEST(WordRules, DeleteQuestionsWordForWord)
{
    const std::vector<std::string> words{"사과", "배", "감"};
    // Positions count from 0 here, unlike grid rows. One position quotes the word itself, several
    // give just their number, and none gives an empty question.
    EXPECT_EQ(WordDeleteQuestion("포함단어", words, {0}), "'사과' 포함단어를 삭제하시겠습니까?");
    EXPECT_EQ(WordDeleteQuestion("포함단어", words, {0, 2}), "'포함단어 2개'를 삭제하시겠습니까?");
    EXPECT_EQ(WordDeleteQuestion("포함단어", words, {}), "");
}

TEST_F(WordFormTest, MissingFileOpensEmptyAndOkWritesAnEmptyFile)
{
    TFrmWord form;
    form.Open(home.file("include.dat"), "포함단어");
    EXPECT_TRUE(form.WordList.empty());
    EXPECT_FALSE(fakes::child<QPushButton>(form, "BtnDel")->isEnabled());
    EXPECT_EQ(fakes::child<THyperGrid>(form, "HygWord")->CellText(1, 0), "포함단어");
    EXPECT_EQ(fileBytes(home.file("include.dat")), "<missing>"); // nothing before OK
    fakes::child<QPushButton>(form, "BtnOk")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // fileBytes tells an absent file ("<missing>") from an empty one, so this proves that OK
    // created the file.
    EXPECT_EQ(fileBytes(home.file("include.dat")), "");
}

TEST_F(WordFormTest, OkWritesTrimmedEntriesInCp949WithCrLf)
{
    TFrmWord form;
    form.Open(home.file("include.dat"), "포함단어");
    type(form, 1, "  사과 ");
    type(form, 3, "배"); // beyond the list: appended second
    type(form, 2, "   "); // an emptied cell removes nothing
    fakes::child<QPushButton>(form, "BtnOk")->click();
    // The last entry ends in CR LF too.
    EXPECT_EQ(fileBytes(home.file("include.dat")), text::toCp949("사과\r\n배\r\n"));

    TFrmWord again;
    again.Open(home.file("include.dat"), "포함단어");
    EXPECT_EQ(again.WordList, (std::vector<std::string>{"사과", "배"}));
}

TEST_F(WordFormTest, AnEntryWithACommaIsWarnedAbout)
{
    TFrmWord form;
    form.Open(home.file("writer.dat"), "작성자");
    // The warning comes up during the edit, so its answer must be queued before the typing.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    type(form, 1, "홍길동, 임꺽정");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_NE(MessageBox::shown()[0].text.find("쉼표"), std::string::npos);
    EXPECT_EQ(form.WordList, (std::vector<std::string>{"홍길동, 임꺽정"})); // kept as typed
}

TEST_F(WordFormTest, DeleteAsksAndOnlyYesDeletes)
{
    writeBytes(home.file("include.dat"), text::toCp949("사과\r\n배\r\n감\r\n"));
    TFrmWord form;
    form.Open(home.file("include.dat"), "포함단어");
    auto *del = fakes::child<QPushButton>(form, "BtnDel");

    del->click(); // nothing marked: nothing asked
    EXPECT_TRUE(MessageBox::shown().empty());

    mark(form, 1);
    mark(form, 3);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    del->click();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "'포함단어 2개'를 삭제하시겠습니까?");
    EXPECT_EQ(MessageBox::shown()[0].buttons, MessageBox::Buttons::YesNoCancel);
    EXPECT_EQ(form.WordList.size(), 3u);

    // No left both marks in place, so the same two rows are asked about again without new clicks.
    // Removing the first and third words leaves the second.
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    del->click();
    EXPECT_EQ(form.WordList, (std::vector<std::string>{"배"}));
    // The marks went with the deleted rows: the remaining entry is not marked.
    MessageBox::reset();
    del->click();
    EXPECT_TRUE(MessageBox::shown().empty());

    // The remaining word has moved up to row 1. With one mark the question quotes the word, and
    // Cancel keeps it just as No does.
    mark(form, 1);
    MessageBox::setNextAnswer(MessageBox::Button::Cancel);
    del->click();
    EXPECT_EQ(MessageBox::shown().back().text, "'배' 포함단어를 삭제하시겠습니까?");
    EXPECT_EQ(form.WordList.size(), 1u);
}

TEST_F(WordFormTest, CloseAndEscLeaveTheFileAsItWas)
{
    // Saving would write CR LF after each word, so even a save of the unchanged list would alter
    // these bytes.
    const std::string bytes = text::toCp949("사과\n배"); // written by hand: LF, no final break
    writeBytes(home.file("exclude.dat"), bytes);
    for (bool esc : {false, true}) {
        TFrmWord form;
        form.Open(home.file("exclude.dat"), "제외단어");
        EXPECT_EQ(form.WordList, (std::vector<std::string>{"사과", "배"}));
        type(form, 1, "바뀜");
        // Without being shown first, the form would be invisible anyway and the check below would
        // prove nothing.
        form.show();
        if (esc)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            fakes::child<TEzBtn>(form, "BtnClose")->Click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(fileBytes(home.file("exclude.dat")), bytes);
    }
}

TEST_F(WordFormTest, EveryEntryOfALongListHasARow)
{
    std::string bytes;
    for (int i = 1; i <= 7; ++i) bytes += "w" + std::to_string(i) + "\r\n";
    writeBytes(home.file("include.dat"), bytes);
    TFrmWord form;
    form.Open(home.file("include.dat"), "포함단어");
    auto *grid = fakes::child<THyperGrid>(form, "HygWord");
    // Seven entries and the header row need eight rows.
    ASSERT_GE(grid->RowCount(), 8);
    EXPECT_EQ(grid->CellText(1, 7), "w7");
}
