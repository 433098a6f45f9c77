/*
 * Checks the dialog that edits the stored accounts, each kept as one "id=password" line. The rules
 * for editing, deleting and finding lines without an id are tested as plain functions on string
 * lists. The other tests open TFrmMgrDaum on a store, type through the grid's own editor and leave
 * by OK, close or Escape. Edits collect in the form's AccountLines and reach the store's list and
 * its file only through OK, so the tests compare all three.
 */
#include "monitor/mgrdaum.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "core/data.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts each test with two accounts, both in the store's list and saved to the file, so a test
// can tell whether either was changed.
struct DaumManager : ::testing::Test {
    TempHome home;
    TDataStore store;
    void SetUp() override
    {
        ASSERT_TRUE(home.ok());
        MessageBox::reset();
        // The second password contains "*", so a form that used asterisks as a sign for an
        // untouched password would damage it and be noticed.
        store.DaumAccountList = {"alpha=pw1", "beta=pass*word"};
        ASSERT_TRUE(store.SaveDaumAccounts());
    }
    void TearDown() override { MessageBox::reset(); }

    static THyperGrid *grid(TFrmMgrDaum &form) { return fakes::child<THyperGrid>(form, "HygDaum"); }
    // The user types into a cell through the grid's own editor.
    static QLineEdit *typeInto(TFrmMgrDaum &form, int col, int row, const QString &text)
    {
        THyperGrid *g = grid(form);
        fakes::runPending(); // an editor closed before is gone
        // The cell must be current before the editor is switched on, since the editor opens on the
        // current cell. The text is only placed in the editor; the caller commits it with
        // SetEditorMode(false).
        EXPECT_TRUE(g->SetCurrentCell(col, row));
        g->SetEditorMode(true);
        auto *editor = g->viewport()->findChild<QLineEdit *>();
        if (!editor) {
            ADD_FAILURE() << "no cell editor";
            return nullptr;
        }
        editor->setText(text);
        return editor;
    }
    // The lines of daum.dat, deciphered.
    std::vector<std::string> fileLines() const
    {
        // Empty pieces of the split are skipped, so a line break at the end of the file does not
        // count as an account.
        std::vector<std::string> lines;
        for (const auto &line : text::splitLines(fakes::fileBytes(DaumAccountFile)))
            if (!line.empty()) lines.push_back(store.DecryptOrEmpty(line));
        return lines;
    }
};

} // namespace

// Column 1 is the id and column 2 the password, while row 1 is the first line. A row beyond the
// end appends just one line, however far it lies: row 4 on a one-line list makes a second line,
// not empty ones in between.
TEST(DaumManagerRules, EditRuleKeepsTheOtherHalfAndAppendsBeyondTheList)
{
    struct Case {
        std::vector<std::string> before;
        int col, row;
        std::string typed;
        DaumEdit result;
        std::vector<std::string> after;
    } cases[] = {
        {{"alpha=pw1"}, 1, 1, " alef ", DaumEdit::Replaced, {"alef=pw1"}},       // the id changes, the password stays
        {{"alpha=pw1"}, 2, 1, " n=ew*pw ", DaumEdit::Replaced, {"alpha=n=ew*pw"}}, // the password as typed
        {{"alpha=pw1"}, 2, 4, "pw2", DaumEdit::Appended, {"alpha=pw1", "=pw2"}},  // only a password: empty id
        {{"alpha=pw1"}, 1, 2, "beta", DaumEdit::Appended, {"alpha=pw1", "beta="}},
        {{"alpha=pw1"}, 1, 1, "   ", DaumEdit::None, {"alpha=pw1"}},              // an emptied cell changes nothing
        {{"alpha=pw1"}, 1, 1, "a=b", DaumEdit::None, {"alpha=pw1"}},              // an id would split at its "="
        {{"alpha=pw1"}, 0, 1, "x", DaumEdit::None, {"alpha=pw1"}},
    };
    for (const auto &c : cases) {
        // Copied because ApplyDaumEdit() changes the list in place.
        auto lines = c.before;
        EXPECT_EQ(ApplyDaumEdit(lines, c.col, c.row, c.typed), c.result) << c.typed;
        EXPECT_EQ(lines, c.after) << c.typed;
    }
    // The line is split at its first "=", so a password may contain more of them while an id may
    // not contain any.
    EXPECT_EQ(DaumLineId("a=b=c"), "a");
    EXPECT_EQ(DaumLinePassword("a=b=c"), "b=c");
    EXPECT_EQ(DaumLinePassword("plain"), "");
}

// The numbers here are zero-based positions in the list, unlike the grid rows. One account is
// named, several are counted, and an empty choice gives no question.
TEST(DaumManagerRules, DeleteQuestionsAndAccountsWithoutAnId)
{
    const std::vector<std::string> lines{"alpha=1", "beta=2", "=3"};
    EXPECT_EQ(DaumDeleteQuestion(lines, {1}), "'beta' 아이디를 삭제하시겠습니까?");
    EXPECT_EQ(DaumDeleteQuestion(lines, {0, 2}), "'아이디 2개'를 삭제하시겠습니까?");
    EXPECT_EQ(DaumDeleteQuestion(lines, {}), "");
    EXPECT_EQ(FirstDaumLineWithoutId(lines), 2);
    // An id of blanks counts as missing; -1 means that each line has one.
    EXPECT_EQ(FirstDaumLineWithoutId({"alpha=1", " =2"}), 1);
    EXPECT_EQ(FirstDaumLineWithoutId({"alpha=1"}), -1);
}

TEST_F(DaumManager, ShowsIdsAndNeverThePasswordsAndOkSavesEnciphered)
{
    TFrmMgrDaum form(store);
    EXPECT_EQ(form.windowTitle(), "다음 아이디 관리");
    THyperGrid *g = grid(form);
    EXPECT_EQ(g->Cells(1, 1), "alpha");
    EXPECT_EQ(g->Cells(1, 2), "beta");
    // The password cells stay empty although both accounts have a password, so the grid never
    // holds the text to be drawn or copied.
    EXPECT_EQ(g->Cells(2, 1), "");
    EXPECT_EQ(g->Cells(2, 2), "");

    // The password editor masks what is typed; committing keeps the id, and the cell holds no text.
    QLineEdit *editor = typeInto(form, 2, 1, "new*pw");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    // Leaving editor mode is what commits the typed text to AccountLines; the password then goes
    // from the cell again.
    g->SetEditorMode(false);
    EXPECT_EQ(form.AccountLines[0], "alpha=new*pw");
    EXPECT_EQ(g->Cells(2, 1), "");
    // The id editor is a plain one; the new id keeps the password.
    editor = typeInto(form, 1, 2, "gamma");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Normal);
    g->SetEditorMode(false);
    EXPECT_EQ(form.AccountLines[1], "gamma=pass*word");
    EXPECT_EQ(store.DaumAccountList[1], "beta=pass*word") << "only OK replaces the list";

    fakes::child<QPushButton>(form, "BtnOk")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(store.DaumAccountList, (std::vector<std::string>{"alpha=new*pw", "gamma=pass*word"}));
    EXPECT_EQ(fileLines(), store.DaumAccountList);
    const std::string bytes = fakes::fileBytes(DaumAccountFile);
    // The file is searched as raw bytes, without deciphering, so an id or password written as
    // typed would be found.
    for (const char *plain : {"alpha", "gamma", "new*pw", "pass*word"})
        EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
}

TEST_F(DaumManager, CloseAndEscChangeNeitherTheListNorTheFile)
{
    const std::string before = fakes::fileBytes(DaumAccountFile);
    for (const bool esc : {false, true}) {
        TFrmMgrDaum form(store);
        form.show();
        typeInto(form, 1, 1, "changed");
        grid(form)->SetEditorMode(false);
        // Confirms that the edit did arrive in the form's own lines. Without this check the test
        // would also pass if the typing had never been taken over.
        ASSERT_EQ(form.AccountLines[0], "changed=pw1");
        if (esc)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            fakes::child<TEzBtn>(form, "BtnClose")->Click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(store.DaumAccountList, (std::vector<std::string>{"alpha=pw1", "beta=pass*word"}));
        EXPECT_EQ(fakes::fileBytes(DaumAccountFile), before);
    }
}

TEST_F(DaumManager, AnAccountWithoutAnIdIsRefusedOnOk)
{
    TFrmMgrDaum form(store);
    // Row 3 lies beyond the two accounts, so the line "=onlypw" is appended. The form accepts it
    // while editing and checks for missing ids only on OK.
    typeInto(form, 2, 3, "onlypw"); // a new row with only a password
    grid(form)->SetEditorMode(false);
    ASSERT_EQ(form.AccountLines.size(), 3u);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    fakes::child<QPushButton>(form, "BtnOk")->click();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, DaumEmptyIdText);
    // A dialog that is still open also reports the value of Rejected, so only Accepted can be
    // ruled out here. Store and file must keep their two accounts.
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(store.DaumAccountList.size(), 2u);
    EXPECT_EQ(fileLines().size(), 2u);
}

TEST_F(DaumManager, DeletingTheOnlyAccountLeavesAnEmptyFileOnlyAfterYes)
{
    // Only the list in memory is replaced; the file still holds the two accounts from SetUp. The
    // empty file at the end therefore shows that OK wrote it anew.
    store.DaumAccountList = {"alpha=pw1"};
    TFrmMgrDaum form(store);
    THyperGrid *g = grid(form);
    for (const auto answer : {MessageBox::Button::No, MessageBox::Button::Yes}) {
        // The row is marked in each pass, because the marks are cleared after No as well as after
        // Yes.
        g->reportFixedClick(0, 1); // the mark
        MessageBox::setNextAnswer(answer);
        fakes::child<QPushButton>(form, "BtnDel")->click();
        EXPECT_EQ(g->Objects(0, 1), nullptr) << "the marks are cleared";
    }
    ASSERT_EQ(MessageBox::shown().size(), 2u);
    EXPECT_EQ(MessageBox::shown()[0].text, "'alpha' 아이디를 삭제하시겠습니까?");
    EXPECT_EQ(MessageBox::shown()[0].buttons, MessageBox::Buttons::YesNoCancel);
    EXPECT_TRUE(form.AccountLines.empty());
    EXPECT_FALSE(fakes::child<QPushButton>(form, "BtnDel")->isEnabled());
    fakes::child<QPushButton>(form, "BtnOk")->click();
    EXPECT_TRUE(store.DaumAccountList.empty());
    // An empty list is still saved, as a file of zero bytes; skipping the write would bring the
    // deleted accounts back at the next load.
    EXPECT_EQ(fakes::fileBytes(DaumAccountFile), "");
}
