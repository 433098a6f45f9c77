/*
 * Checks the rules behind the main views and then the views themselves, built on a bare panel with
 * no main window. The free functions for memo names, cafe edits, cafe deletion and article texts
 * are called directly on small lists. For the rest, ViewsTest fills the lists in state, hands
 * TMainViews the controls and replaces its callbacks, so a test can see what would be read, edited
 * or posted. Tests act through grids, combo boxes and focus events, then compare the lists, the
 * shown articles and the recorded message boxes. An answer must be queued before the action that
 * asks, and the callbacks must be set before the action that uses them.
 */
#include "monitor/mainviews.h"

#include "controls/HyperGrid.h"
#include "core/appstate.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// The returned pointer stays valid while more cafes are added, because the list owns each record
// separately. It dangles once that cafe is deleted.
TCafeRec *addCafe(TDaumLists &lists, const std::string &code, const std::string &name)
{
    auto cafe = std::make_unique<TCafeRec>();
    cafe->CafeCode = code;
    cafe->Name = name;
    lists.CafeList.push_back(std::move(cafe));
    return lists.CafeList.back().get();
}

// A board with loaded set to false has no articles in memory yet; choosing it makes the views ask
// for them through ReadBoardArticles.
void addBoard(TDaumLists &lists, const std::string &code, const std::string &id, bool loaded = true)
{
    auto board = std::make_unique<TBoardRec>();
    board->CafeCode = code;
    board->BoardId = id;
    board->Name = "게시판 " + id;
    board->Loaded = loaded;
    lists.BoardList.push_back(std::move(board));
}

void addArticle(TDaumLists &lists, const std::string &code, const std::string &board, int id, const std::string &title)
{
    auto a = std::make_unique<TArticleRec>();
    a->CafeCode = code;
    a->BoardId = board;
    a->ArticleId = id;
    a->Title = title;
    // The encoded date has to be dereferenced, which is sound here because the fixed date is a
    // valid one.
    a->RegTime = *dt::encode({2026, 12, 26, 9, 5});
    lists.ArticleList.push_back(std::move(a));
}

// The main window's panel with the controls the views take from it.
struct ViewsTest : ::testing::Test {
    TempHome home;
    TAppState state;
    QWidget panel;
    MainViewControls controls;
    // Declared after state, panel and controls, so it is destroyed before them even if TearDown
    // does not run to its end.
    std::unique_ptr<TMainViews> views;
    // The (cafe, board) pairs asked for, both as zero-based positions in CafeList and BoardList,
    // not as combo box rows.
    std::vector<std::pair<int, int>> boardReads;
    // What the ReadingRuns callback answers; a test sets it to true to act as if a reading were
    // under way.
    bool reading = false;

    void SetUp() override
    {
        ASSERT_TRUE(home.ok());
        MessageBox::reset();
        panel.resize(1008, 513);
        controls.Panel = &panel;
        // Each pair holds the address of a field in controls, so the loop fills the struct itself.
        // The object names let the edits be found by name in the panel.
        for (auto [edit, name] : {std::pair{&controls.EdInclude, "EdInclude"}, {&controls.EdExclude, "EdExclude"},
                                  {&controls.EdWriter, "EdWriter"}, {&controls.EdBoard, "EdBoard"}}) {
            *edit = new QLineEdit(&panel);
            (*edit)->setObjectName(QString::fromLatin1(name));
        }
        controls.CbCafe = new QComboBox(&panel);
        controls.BtnWrite = new QPushButton(&panel);
        controls.ChkSMS = new QCheckBox(&panel);
        TDaumLists &lists = state.Data.Daum;
        // Gives every cafe one loaded and one unread board and a single article on the loaded one.
        // The boards lie in the order A1, A2, B1, B2, C1, C2, so cafe k owns positions 2k and
        // 2k+1.
        for (const char *code : {"A", "B", "C"}) {
            addCafe(lists, code, std::string("카페") + code);
            addBoard(lists, code, std::string(code) + "1");
            addBoard(lists, code, std::string(code) + "2", false);
            addArticle(lists, code, std::string(code) + "1", 1, std::string("글") + code);
        }
        // Each entry is a cafe code, "=" and the text shown in CbCafe. Both lists must keep the
        // same order, since the chosen row leads back to the code; cafe C has no memo board.
        lists.MemoBoardList = {"A=메모장(카페A)", "B=한줄(카페B)"};
        controls.CbCafe->addItems({QStringLiteral("메모장(카페A)"), QStringLiteral("한줄(카페B)")});
        views = std::make_unique<TMainViews>(state, controls);
        views->ReadingRuns = [this] { return reading; };
        // Only records the request and reports success. The articles do not arrive by themselves:
        // a test adds them and then calls BoardArticlesRead().
        views->ReadBoardArticles = [this](int cafe, int board) {
            boardReads.push_back({cafe, board});
            return true;
        };
        // Called last, when lists and callbacks are in place, so that the grids and combo boxes
        // are filled from them.
        views->ReadingShown();
    }
    void TearDown() override
    {
        // The views go first, while the controls they point to still exist.
        views.reset();
        MessageBox::reset();
    }

    THyperGrid *grid(const char *name) { return fakes::child<THyperGrid>(panel, name); }
    QComboBox *combo(const char *name) { return fakes::child<QComboBox>(panel, name); }
    std::vector<std::string> items(QComboBox *box)
    {
        std::vector<std::string> out;
        for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
        return out;
    }
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the
    // signal is sent by hand to act as a real choice.
    void choose(QComboBox *box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // A set, so the tests do not depend on the order in which the articles are shown.
    std::set<std::string> shownTitles()
    {
        std::set<std::string> out;
        for (const TArticleRec *a : views->ShownArticles()) out.insert(a->Title.str());
        return out;
    }
};

} // namespace

// A title is cut by its CP949 length, where a Hangul syllable takes two bytes: "가나다라마바" has 12
// bytes and keeps the five syllables that make 10. Text with nothing usable in it falls back to
// "메모".
TEST(MemoRules, FileNamesStayInTheFolderAndCount)
{
    const std::string folder = "/home/u/Documents/Mirellon";
    std::set<std::string> existing;
    const auto exists = [&](const std::string &f) { return existing.count(f) > 0; };
    struct Case { const char *text; const char *file; } cases[] = {
        {"가나다라마바", "가나다라마.txt"},
        {"  a가나다라마  ", "a가나다라.txt"}, // the 10th byte would split "마"
        {"\n", "메모.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemoFileName(folder, MemoTitle(c.text), exists), folder + "/" + c.file) << c.text;

    // The plain name and the one with 1 are taken, so the number goes up to 2 and no existing memo
    // is overwritten.
    existing = {folder + "/가나다라마.txt", folder + "/가나다라마1.txt"};
    EXPECT_EQ(MemoFileName(folder, MemoTitle("가나다라마바사"), exists), folder + "/가나다라마2.txt");

    // Whatever the text holds, be it path steps, separators, reserved signs or control characters,
    // the file must lie directly in the folder. The sign search starts behind the folder part, so
    // only the file name is judged.
    for (const char *hostile : {"../../etc/x", "/", "..", "a:b*c?<>|", "\x01\x02"}) {
        const std::string file = MemoFileName(folder, MemoTitle(hostile), exists);
        EXPECT_EQ(QFileInfo(QString::fromStdString(file)).absolutePath().toStdString(), folder) << hostile;
        EXPECT_EQ(file.find_first_of(":*?<>|", folder.size()), std::string::npos) << hostile;
    }
}

// The limit counts characters, not bytes: 301 Hangul syllables lose exactly one, and a shorter
// text comes back unchanged.
TEST(MemoRules, LoadedTextIsCutToThreeHundredCharacters)
{
    const QString longText = QString(301, QChar(0xAC00));
    EXPECT_EQ(MemoTextOfFile(longText).size(), 300);
    EXPECT_EQ(MemoTextOfFile(QStringLiteral("짧은")), QStringLiteral("짧은"));
}

// The arguments are row and then column, the reverse of the grid's calls. Row 1 is the first cafe,
// so with an empty list it lies beyond the end and a typed code adds a cafe with a default name.
// Blank input adds nothing.
TEST(CafeRules, TypedCellsMakeAndChangeCafes)
{
    TDaumLists lists;
    EXPECT_EQ(EditCafeCell(lists, 1, 3, "   "), CafeEdit::None);
    EXPECT_EQ(EditCafeCell(lists, 1, 3, " abcdefghijklmnopqrstuvwxyz "), CafeEdit::Added);
    ASSERT_EQ(lists.CafeList.size(), 1u);
    EXPECT_EQ(lists.CafeList[0]->Name.str(), "새까페");
    // The blanks are trimmed before the cut, so the 20 bytes start at "a" and end at "t".
    EXPECT_EQ(lists.CafeList[0]->CafeCode.str(), "abcdefghijklmnopqrst"); // 20 bytes
    std::string name = "a";
    for (int i = 0; i < 35; ++i) name += "가";
    EXPECT_EQ(EditCafeCell(lists, 1, 2, name), CafeEdit::Changed);
    // The typed name has 1 + 35 × 2 = 71 bytes. It keeps "a" and 29 syllables, 59 bytes; a 30th
    // would make 61, and a syllable is never split.
    EXPECT_EQ(text::cp949Length(lists.CafeList[0]->Name.str()), 59u);
    EXPECT_FALSE(lists.CafeList[0]->Favorite);
}

// Both cafes have a board with the same id "x", so the deletion must go by cafe code; matching the
// board id alone would take cafe B's board and article too.
TEST(CafeRules, DeleteLeavesNothingOfTheCafe)
{
    TDaumLists lists;
    addCafe(lists, "A", "a");
    addCafe(lists, "B", "b");
    addBoard(lists, "A", "x");
    addBoard(lists, "B", "x");
    addArticle(lists, "A", "x", 1, "t");
    addArticle(lists, "B", "x", 2, "u");
    // The first entry selects cafe A as a whole and goes with it. The second selects board "x"
    // with an empty cafe code, so it belongs to no single cafe.
    lists.SelectionList.push_back(std::make_unique<TSelectionEntry>(TSelectionEntry{false, FixedString<20>("A"), {}}));
    lists.SelectionList.push_back(std::make_unique<TSelectionEntry>(TSelectionEntry{true, {}, FixedString<20>("x")}));
    lists.MemoBoardList = {"A=m(a)", "B=m(b)"};
    DeleteCafe(lists, 0);
    ASSERT_EQ(lists.CafeList.size(), 1u);
    for (const auto &b : lists.BoardList) EXPECT_EQ(b->CafeCode.str(), "B");
    for (const auto &a : lists.ArticleList) EXPECT_EQ(a->CafeCode.str(), "B");
    ASSERT_EQ(lists.SelectionList.size(), 1u); // the board of any cafe stays
    EXPECT_TRUE(lists.SelectionList[0]->IsBoard);
    EXPECT_EQ(lists.MemoBoardList, (std::vector<std::string>{"B=m(b)"}));
}

TEST(ArticleRules, TimeColumnAroundMidnightAndPages)
{
    const double reg = *dt::encode({2026, 12, 25, 23, 59});
    // The calendar day decides, not the time passed: 30 seconds later on the same day gives the
    // time, while one minute later, past midnight, gives the date.
    EXPECT_EQ(ArticleTimeText(reg, *dt::encode({2026, 12, 25, 23, 59, 30})), "23:59");
    EXPECT_EQ(ArticleTimeText(reg, *dt::encode({2026, 12, 26, 0, 0})), "26.12.25");
    EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
    EXPECT_EQ(GroupedNumber(12), "12");
    // A slash at the end of the base is not doubled, and each part is escaped on its own, so the
    // "/" in "b/1" becomes %2F and does not start a new path part. An empty board and article 0
    // are left out of the address.
    EXPECT_EQ(CafePageUrl("http://127.0.0.1:9/", "my cafe", "b/1", 7), "http://127.0.0.1:9/my%20cafe/b%2F1/7");
    EXPECT_EQ(CafePageUrl("https://cafe.daum.net", "abc", "", 0), "https://cafe.daum.net/abc");
}

// After sorting, a grid row no longer matches a position in the original order: row 3 shows 카페A,
// where unsorted it would be 카페C. The deletion must follow the cafe shown in the row.
TEST_F(ViewsTest, SortedDescendingThenDeletedFromItsRowTheCafeListStillSelects)
{
    auto *cafes = grid("HygCafe");
    cafes->reportFixedClick(2, 0); // ascending
    cafes->reportFixedClick(2, 0); // descending
    EXPECT_EQ(cafes->CellText(2, 1), "카페C");
    EXPECT_EQ(cafes->CellText(2, 3), "카페A");

    choose(combo("CbCafeList"), 1); // 카페A, the one that goes
    EXPECT_EQ(shownTitles(), (std::set<std::string>{"글A"}));
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    // Moving to column 4 of a cafe's row asks for its deletion. The pending events are run before
    // the result is checked, so the answer must already be queued.
    cafes->SetCurrentCell(4, 3);
    QCoreApplication::processEvents();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "'카페A' 카페를 삭제하시겠습니까?");
    ASSERT_EQ(state.Data.Daum.CafeList.size(), 2u);

    auto *list = combo("CbCafeList");
    EXPECT_EQ(items(list), (std::vector<std::string>{"전체", "카페B", "카페C"}));
    // The filter stood on the deleted cafe, so it returns to the first entry, "전체", and the
    // articles of the two remaining cafes are shown.
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(shownTitles(), (std::set<std::string>{"글B", "글C"}));
    for (int i : {1, 2}) {
        choose(list, i);
        const std::string code = i == 1 ? "B" : "C";
        EXPECT_EQ(items(combo("CbBoard")), (std::vector<std::string>{"전체", "게시판 " + code + "1", "게시판 " + code + "2"}));
        EXPECT_EQ(shownTitles(), (std::set<std::string>{"글" + code}));
    }
    EXPECT_EQ(items(controls.CbCafe), (std::vector<std::string>{"한줄(카페B)"}));
    panel.grab(); // paints what is shown now
}

TEST_F(ViewsTest, CheckedCafesGoWhileArticlesAreShown)
{
    auto *cafes = grid("HygCafe");
    EXPECT_EQ(shownTitles().size(), 3u);
    // A click in column 0 marks the row. With two rows marked, the question gives their number
    // instead of a name.
    cafes->reportFixedClick(0, 1);
    cafes->reportFixedClick(0, 2);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    fakes::child<QPushButton>(panel, "BtnCafeDel")->click();
    EXPECT_EQ(MessageBox::shown().back().text, "'카페 2개'를 삭제하시겠습니까?");
    EXPECT_EQ(state.Data.Daum.CafeList.size(), 3u);

    // Marked again because the marks do not survive the answer No. If they did, these clicks would
    // take them off and nothing would be deleted.
    cafes->reportFixedClick(0, 1);
    cafes->reportFixedClick(0, 2);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    fakes::child<QPushButton>(panel, "BtnCafeDel")->click();
    ASSERT_EQ(state.Data.Daum.CafeList.size(), 1u);
    EXPECT_EQ(shownTitles(), (std::set<std::string>{"글C"}));
    EXPECT_EQ(grid("HygArticle")->CellText(3, 1), "글C");
    EXPECT_EQ(items(combo("CbCafeList")), (std::vector<std::string>{"전체", "카페C"}));
    // Painting after the deletion makes the grids draw their cells, so a cell still tied to a
    // deleted record would be touched here.
    panel.grab();

    // The last one goes: one empty row, Delete disabled, nothing to show.
    cafes->reportFixedClick(0, 1);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    fakes::child<QPushButton>(panel, "BtnCafeDel")->click();
    // Row 0 is the header, so two rows mean the header and one empty row that stays for typing.
    EXPECT_EQ(cafes->RowCount(), 2);
    EXPECT_EQ(cafes->CellText(2, 1), "");
    EXPECT_FALSE(fakes::child<QPushButton>(panel, "BtnCafeDel")->isEnabled());
    EXPECT_TRUE(views->ShownArticles().empty());
    panel.grab();
}

TEST_F(ViewsTest, CafeEditsWaitForTheReading)
{
    reading = true;
    auto *cafes = grid("HygCafe");
    // SetCells() only changes the cell's text; reportEdited() is what tells the views that the
    // user finished typing. During a reading the edit is refused and the cell gets the name from
    // the list back.
    cafes->SetCells(2, 1, "새 이름");
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    cafes->reportEdited(2, 1);
    EXPECT_EQ(state.Data.Daum.CafeList[0]->Name.str(), "카페A");
    EXPECT_EQ(cafes->CellText(2, 1), "카페A");
    EXPECT_EQ(MessageBox::shown().back().text, CafeEditBusyText);

    reading = false;
    fakes::child<QPushButton>(panel, "BtnCafeAdd")->click(); // an empty last row
    // The header, three cafes and the new empty row. The cafe enters the list only when its code
    // is typed, and its default name is then written into the row.
    ASSERT_EQ(cafes->RowCount(), 5);
    cafes->SetCells(3, 4, "D");
    cafes->reportEdited(3, 4);
    ASSERT_EQ(state.Data.Daum.CafeList.size(), 4u);
    EXPECT_EQ(state.Data.Daum.CafeList[3]->Name.str(), "새까페");
    EXPECT_EQ(cafes->CellText(2, 4), "새까페");
}

TEST_F(ViewsTest, AnUnreadBoardIsReadThenShown)
{
    choose(combo("CbCafeList"), 2); // 카페B
    choose(combo("CbBoard"), 2);    // B2, not read yet
    ASSERT_EQ(boardReads.size(), 1u);
    // Row 0 of each combo box is "전체", so row 2 of CbCafeList is cafe position 1. Board B2 is row
    // 2 among its cafe's boards but position 3 in BoardList.
    EXPECT_EQ(boardReads[0], std::make_pair(1, 3));
    EXPECT_TRUE(views->ShownArticles().empty());

    addArticle(state.Data.Daum, "B", "B2", 9, "새 글");
    // The flag is set before BoardArticlesRead(), so the board counts as read when it is shown;
    // the unchanged number of requests confirms that it is not asked for again.
    state.Data.Daum.BoardList[3]->Loaded = true;
    views->BoardArticlesRead(3);
    EXPECT_EQ(shownTitles(), (std::set<std::string>{"새 글"}));
    EXPECT_EQ(boardReads.size(), 1u);
}

TEST_F(ViewsTest, EnteringAConditionOpensItsEditorOnlyWhenTheUserMovesThere)
{
    int opened = 0;
    // Stands in for the word editor: it writes two CP949 lines and returns true for a change,
    // after which the views read the file again. The QFile closes on return, so the words are on
    // disk by then.
    views->EditWords = [&](QWidget *, const std::string &file, const std::string &title) {
        ++opened;
        EXPECT_EQ(file, "include.dat");
        EXPECT_EQ(title, "포함단어");
        QFile f("include.dat");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text::toCp949("사과\r\n배\r\n").c_str());
        return true;
    };
    // Acts out one visit to the field. Pending events run between entering and leaving so that a
    // delayed opening still happens, and the focus-out makes the next call count as a new entry.
    const auto enter = [&](Qt::FocusReason reason) {
        QFocusEvent in(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(controls.EdInclude, &in);
        QCoreApplication::processEvents();
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(controls.EdInclude, &out);
    };
    enter(Qt::TabFocusReason);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(controls.EdInclude->text(), "사과, 배");
    // The field gets the focus back when the editor closes. If that opened the editor again, the
    // user could never leave it.
    enter(Qt::ActiveWindowFocusReason); // focus back after the editor closed
    enter(Qt::OtherFocusReason);
    EXPECT_EQ(opened, 1);
    enter(Qt::MouseFocusReason);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(controls.EdInclude->isReadOnly());
}

TEST_F(ViewsTest, TheMemoIsSavedAndPostedWithItsTrimmedText)
{
    QTemporaryDir docs;
    views->DocumentsFolder = docs.filePath("Mirellon").toStdString(); // created on the first save
    std::vector<std::pair<std::string, std::string>> posted;
    views->WriteMemo = [&](const std::string &code, const std::string &text) { posted.push_back({code, text}); };
    auto *memo = fakes::child<QPlainTextEdit>(panel, "Mm1Line");
    // Blanks alone do not count as a memo, so the button stays disabled.
    memo->setPlainText("   ");
    EXPECT_FALSE(controls.BtnWrite->isEnabled());

    // With no cafe chosen the memo is refused with a message, nothing is posted, and the button
    // stays enabled for another try.
    controls.CbCafe->setCurrentIndex(-1);
    memo->setPlainText("  ../../etc/x 메모  ");
    EXPECT_TRUE(controls.BtnWrite->isEnabled());
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    views->WriteMemoNow();
    EXPECT_EQ(MessageBox::shown().back().text, MemoNoCafeText);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(controls.BtnWrite->isEnabled());

    controls.CbCafe->setCurrentIndex(1);
    views->WriteMemoNow();
    ASSERT_EQ(posted.size(), 1u);
    // Row 1 of CbCafe leads to code B through MemoBoardList. The posted text loses only its outer
    // blanks; its path signs stay, since they matter only for the file name.
    EXPECT_EQ(posted[0], std::make_pair(std::string("B"), std::string("../../etc/x 메모")));
    // Disabled until MemoWritten() reports the reply, so the same memo cannot be sent twice in the
    // meantime.
    EXPECT_FALSE(controls.BtnWrite->isEnabled());
    const QStringList saved = QDir(docs.filePath("Mirellon")).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].endsWith(".txt"));
    views->MemoWritten();
    EXPECT_TRUE(controls.BtnWrite->isEnabled());

    // A folder that cannot be made: still posted, and the button comes back with the reply.
    QFile blocker(docs.filePath("blocked"));
    // A plain file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user has. Saving and posting are separate: the second memo is still
    // posted.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    views->DocumentsFolder = docs.filePath("blocked/Mirellon").toStdString();
    views->WriteMemoNow();
    EXPECT_EQ(posted.size(), 2u);
    views->MemoWritten();
    EXPECT_TRUE(controls.BtnWrite->isEnabled());

    // A post that fails at once brings no reply: the button comes back and the failure is told.
    views->WriteMemo = [](const std::string &, const std::string &) { throw std::runtime_error("서버 요청 실패: 500"); };
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    // The exception must be caught inside WriteMemoNow(), because MemoWritten() is never called
    // here and the button would otherwise stay disabled. Its text is shown to the user as it is.
    views->WriteMemoNow();
    EXPECT_EQ(MessageBox::shown().back().text, "서버 요청 실패: 500");
    EXPECT_TRUE(controls.BtnWrite->isEnabled());
}
