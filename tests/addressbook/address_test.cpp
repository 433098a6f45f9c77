/*
 * These tests drive the address book window through its real widgets: they click, type, drop and
 * press keys, then check the grid, the status panels, the message boxes, the window result and the
 * files on disk. A test writes its data files first and then opens the window, because the book is
 * loaded from them at that moment. While the window is open, group edits live in "~dat" working
 * copies, and only a save carries them into the ".dat" files. Message boxes answer from a value
 * set in advance, and modal dialogs are handled by a callback armed before the click that opens
 * them. The first fixture covers display, search, sorting and closing; the second adds a fake
 * address service and helpers for editing.
 */
#include "addressbook/address.h"

#include "addressbook/addresslist.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "core/skin.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "fakes/fake_daum_local.h"
#include "fakes/temp_home.h"
#include "addressbook/addname.h"
#include "addressbook/setgroup.h"
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMimeData>
#include <QTreeWidget>

#include <fstream>

namespace {

// Replaces the whole file with the given lines. The text is encoded to CP949 on the way out, since
// the sources hold UTF-8 literals, and binary mode keeps the explicit CR LF from being translated
// again on platforms that expand line feeds.
void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto &l : lines) out << text::toCp949(l) << "\r\n";
}

class AddressWindowTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes the framework skip the test body, but TearDown still runs.
    // Message boxes keep their record and pending answer in static state, so both ends reset it;
    // otherwise one test's boxes would count in the next.
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        MessageBox::reset();
        QDir().mkpath("vask");
        store_.Settings.CellPhone = "01099998888";
        store_.Settings.MyPhone = "0212345678";
        store_.Settings.MyAddress = "서울 중구 세종대로 110";
        store_.Settings.MyX = "516120";
        store_.Settings.MyY = "1108333";
        // Fields are split by bars: id, name, mobile, two phones, fax, address, e-mail,
        // registration, note, X, Y, two more texts and the homepage. The registration is a day
        // number whose fraction is the time: 45306.4375 is 2024.01.15 plus 0.4375 * 24 = 10.5
        // hours, so 10:30. The first record is the owner, with the same numbers as the settings
        // above. No record has the id me00001, which matters where new ids are checked.
        writeLines("vask/person.dat",
                   {"me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||",
                    "me00002|홍길동|01012345678|0311234567||0212349999|경기 성남시 분당구 판교로 1|hong@example.com|45306.4375|친구|496036|1127540|과장|한빛상사|www.hong.kr",
                    "me00003|Kim|01022223333||||||45308.5||0|0|||javascript:alert(1)"});
        writeLines("vask/group.dat", {"gr00001|친구", "gr00002|회사", "gr00003|빈그룹"});
        // 홍길동 (me00002) is in two groups, Kim (me00003) in one and the owner in none. gr00003 gets
        // no member file at all, which is how a group without members looks on disk.
        writeLines("vask/gr00001.dat", {"me00002", "me00003"});
        writeLines("vask/gr00002.dat", {"me00002"});
    }
    void TearDown() override
    {
        MessageBox::reset();
        resources::closeBundle();
    }

    // Adds persons after the fixture's.
    void addPersons(const std::vector<std::string> &names)
    {
        // Reads the existing file back and appends to it, so it has to run before open(). Ids
        // start at me00010 on each call, so one call per test, with at most 90 names, keeps them
        // unique and equally long. The new persons share the date 45306, earlier than the dates of
        // the three fixture records, and have no number or coordinates.
        std::vector<std::string> lines;
        std::ifstream in("vask/person.dat", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto &l : text::splitLines(text::fromCp949(bytes))) lines.push_back(l);
        int n = 10;
        for (const auto &name : names) lines.push_back("me000" + std::to_string(n++) + "|" + name + "|||||||45306||0|0|||");
        writeLines("vask/person.dat", lines);
    }

    // Loads the files into book_ anew and shows a window on it, so data written after this call is
    // not seen. Links go to a recorder instead of a browser. Waiting for exposure gives the
    // widgets their final geometry, which the click helpers use to compute positions.
    std::unique_ptr<TFrmAddress> open()
    {
        LoadAddressBook(book_, store_.Settings);
        auto form = std::make_unique<TFrmAddress>(book_, store_);
        form->SetPageOpener([this](const std::string &url, bool route) { opened_.push_back({url, route}); });
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }
    // Looks the widget up by type and object name at any depth. A function that returns a value
    // cannot use ASSERT, so a wrong name is recorded as a failure and a null pointer still goes
    // back to the caller.
    template <class T>
    static T *child(QWidget *form, const char *name)
    {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The names in the grid, top down, up to the first blank row.
    static std::vector<std::string> gridNames(QWidget *form)
    {
        auto *grid = child<THyperGrid>(form, "HygMember");
        std::vector<std::string> v;
        // Row 0 holds the column titles, so persons start at row 1. The grid pads itself with
        // blank rows, so RowCount is no measure of how many persons are listed.
        for (int r = 1; r < grid->RowCount() && !grid->CellText(ColName, r).empty(); ++r)
            v.push_back(grid->CellText(ColName, r));
        return v;
    }
    static std::string panel(QWidget *form, int i)
    {
        return text::us(child<TStatusBar>(form, "StatusBar")->PanelText(i));
    }
    static void clickNode(QWidget *form, const QString &label)
    {
        auto *tree = child<QTreeWidget>(form, "TreeView");
        // Groups are children of the top node, so the search has to be recursive. The label must
        // match exactly one node. The ASSERT leaves only this helper, so after a failure the
        // calling test carries on with the old selection.
        const auto found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << label.toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.first()).center());
    }
    static void clickTitle(QWidget *form, int col)
    {
        auto *header = child<THyperGrid>(form, "HygMember")->horizontalHeader();
        // The section position already accounts for horizontal scrolling. Ten pixels in from the
        // left edge keeps the click off the border between two sections, where a press starts
        // resizing the column instead of sorting by it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + 10, header->height() / 2));
    }
    // Hangul arrives from the input method as a committed text.
    static void typeHangul(QLineEdit *edit, const char *utf8)
    {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(utf8));
        QApplication::sendEvent(edit, &commit);
        QCoreApplication::processEvents();
    }
    // A press and release followed by the second press as a double click, as the window system
    // delivers them.
    static void doubleClick(QWidget *w, const QPoint &at)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        const QPointF global = w->mapToGlobal(QPointF(at));
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &dbl);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    }
    static QPoint cellCentre(THyperGrid *grid, int col, int row)
    {
        // Grid rows count the title as row 0 while the model does not, so grid row 3 is model row
        // 2. The result is in viewport coordinates at the current scroll position: send clicks to
        // the viewport, and compute the point again after the grid has scrolled.
        return grid->visualRect(grid->model()->index(row - 1, col)).center();
    }

    // Members are destroyed in reverse order, so the temporary home outlasts the store and the
    // book. Windows are locals of the test body and are gone before any of these, which matters
    // because the page opener captures the fixture.
    TempHome home_;
    TDataStore store_;
    AddressBook book_;
    // Each link the window asked to open, in click order: the URL, and true when it is a route on
    // the map.
    std::vector<std::pair<std::string, bool>> opened_;
};

TEST_F(AddressWindowTest, ShowsTheBookGroupsAndRowTexts)
{
    auto form = open();
    EXPECT_EQ(form->windowTitle().toStdString(), "주소록");
    EXPECT_EQ(form->size(), QSize(1015, 581));
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"Kim", "나", "홍길동"}));
    EXPECT_EQ(panel(form.get(), 0), "전체 등록된 주소 3개");
    auto *grid = child<THyperGrid>(form.get(), "HygMember");
    // The title row plus ten rows. The count is the same 11 for the three persons here and for the
    // empty group below, with the unused rows left blank.
    EXPECT_EQ(grid->RowCount(), 11);
    EXPECT_EQ(grid->CellText(ColMobile, 3), "010-1234-5678");
    EXPECT_EQ(grid->CellText(ColPhone1, 3), "031-123-4567");
    EXPECT_EQ(grid->CellText(ColFax, 3), "02-1234-9999");
    EXPECT_EQ(grid->CellText(ColRegDate, 3), "2024.01.15 10:30");
    // The homepage is not readable as cell text even though this record has one; TicksAndLinks
    // shows that a click on the cell still opens it.
    EXPECT_EQ(grid->CellText(ColHomepage, 3), "");
    // Before any click the profile shows the first row, Kim, whose only group is 친구. The length
    // counts UTF-8 bytes: six for each of the three two-syllable words, plus a colon, a space and
    // a line feed, makes 21.
    EXPECT_EQ(text::us(child<QPlainTextEdit>(form.get(), "MmProfile")->toPlainText()).substr(0, 21), "그룹: 친구\n이름");

    clickNode(form.get(), "친구");
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"Kim", "홍길동"}));
    EXPECT_EQ(panel(form.get(), 1), "'친구' 그룹에 등록된 주소는 2개입니다.");
    clickNode(form.get(), "빈그룹");
    EXPECT_TRUE(gridNames(form.get()).empty());
    EXPECT_EQ(grid->RowCount(), 11);
    EXPECT_EQ(panel(form.get(), 1), "'빈그룹' 그룹에 등록된 주소가 없습니다.");
    EXPECT_TRUE(child<QPlainTextEdit>(form.get(), "MmProfile")->toPlainText().isEmpty());
    clickNode(form.get(), "전체");
    EXPECT_EQ(gridNames(form.get()).size(), 3u);
    EXPECT_EQ(panel(form.get(), 1), "") << "the whole list names no group";

    // The profile of a clicked row.
    clickNode(form.get(), "친구");
    // Row 2 of the 친구 list is 홍길동. The profile names both groups although only one is selected in
    // the tree, skips the empty second phone without leaving a gap between the commas, and gives
    // the registration time with seconds, which the grid leaves out.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColName, 2));
    EXPECT_EQ(text::us(child<QPlainTextEdit>(form.get(), "MmProfile")->toPlainText()),
              "그룹: 친구, 회사\n이름: 홍길동 (등록일: 2024.01.15 10:30:00)\n핸드폰: 010-1234-5678, 전화번호: 031-123-4567, "
              "02-1234-9999\n주소: 경기 성남시 분당구 판교로 1\n이메일: hong@example.com\n(s)He is: 친구");

}

TEST_F(AddressWindowTest, TabsSearchAndSorting)
{
    addPersons({"가람", "까치", "나래", "똠방", "라면", "하나", "오김수", "alice", "Bob", "1004"});
    auto form = open();
    auto *tabs = child<TMDTabSet>(form.get(), "MDTabSet");
    // Tab 0 shows everybody, tabs 1 to 14 the Hangul initials, and tab 15 the names that start
    // with a Latin letter or a digit, as 1004 shows below. The expected order puts digits first,
    // then Latin names without regard to case (alice, Bob, Kim), then Hangul.
    ASSERT_EQ(tabs->Tabs().Count(), 16);
    EXPECT_EQ(tabs->Tabs().TabItems(1)->Caption().toStdString(), "가");
    EXPECT_EQ(tabs->Tabs().TabItems(15)->Caption().toStdString(), "A");
    const std::vector<std::string> all = {"1004", "alice", "Bob", "Kim", "가람", "까치", "나",
                                          "나래", "똠방", "라면", "오김수", "하나", "홍길동"};
    EXPECT_EQ(gridNames(form.get()), all);

    tabs->SetTabIndex(1); // "가": initial ㄱ and ㄲ
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"가람", "까치"}));
    // Modified marks the chosen tab here: it moves from tab 0 to tab 1 together with the
    // selection.
    EXPECT_TRUE(tabs->Tabs().TabItems(1)->Modified());
    EXPECT_FALSE(tabs->Tabs().TabItems(0)->Modified());
    // Tab and group filter together, and changing one leaves the other in place. Tab 1 with 친구 is
    // empty, tab 15 with 친구 leaves Kim, and going back to 전체 on tab 15 lists four names instead of
    // all thirteen.
    clickNode(form.get(), "친구");
    EXPECT_TRUE(gridNames(form.get()).empty()) << "Kim and 홍길동 are not on the 가 tab";
    tabs->SetTabIndex(15);
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>{"Kim"});
    clickNode(form.get(), "전체");
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"1004", "alice", "Bob", "Kim"}));

    // Search: typed, suggestions, Enter. It shows all tabs' matches and selects the first tab.
    auto *edit = child<QLineEdit>(form.get(), "EdPeople");
    auto *suggest = child<QListWidget>(form.get(), "LbSuggest");
    edit->setFocus();
    typeHangul(edit, "나");
    ASSERT_TRUE(suggest->isVisible());
    std::vector<std::string> suggested;
    for (int i = 0; i < suggest->count(); ++i) suggested.push_back(suggest->item(i)->text().toStdString());
    // Suggestions match anywhere in the name, so 하나 is offered along with 나 and 나래. Tab 15 is
    // still selected, and none of these names belongs to it, so the search looks past the tab.
    EXPECT_EQ(suggested, (std::vector<std::string>{"나", "나래", "하나"}));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(suggest->isVisible());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(form->isVisible()) << "the first Esc only closes the suggestions";

    typeHangul(edit, "김");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>{"오김수"});
    // The search has moved the selection from tab 15 to tab 0; otherwise the tab would claim a
    // filter that the listed Hangul name does not meet.
    EXPECT_EQ(tabs->TabIndex(), 0);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(panel(form.get(), 1), "");
    QTest::keyClicks(edit, QStringLiteral("kim"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(gridNames(form.get()).empty()) << "the search is case-sensitive";

    // A found person selects the first group that lists it in the saved files.
    typeHangul(edit, "홍길");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>{"홍길동"});
    const auto selected = child<QTreeWidget>(form.get(), "TreeView")->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->text(0).toStdString(), "친구");

    // Sorting: a title click reverses the name order, the next restores it; other columns start ascending.
    clickNode(form.get(), "전체");
    // The list already stands in ascending name order, so the first click on this title turns it
    // round.
    clickTitle(form.get(), ColName);
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>(all.rbegin(), all.rend()));
    clickTitle(form.get(), ColName);
    EXPECT_EQ(gridNames(form.get()), all);
    // Kim's 45308.5 is the highest date; the others lie between 45306 and 45306.4375. Ascending
    // order therefore puts Kim at the end, a place the name order would give to 홍길동.
    clickTitle(form.get(), ColRegDate);
    EXPECT_EQ(gridNames(form.get()).back(), "Kim") << "the latest registration sorts last";
    // The order by date has to survive this click. If mobiles did sort, the owner's 01099998888
    // would come last instead of Kim's 01022223333.
    clickTitle(form.get(), ColMobile);
    EXPECT_EQ(gridNames(form.get()).back(), "Kim") << "numbers do not sort";
    // Choosing a node goes back to name order. By date 홍길동 (45306.4375) would stand before Kim
    // (45308.5).
    clickNode(form.get(), "친구");
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"Kim", "홍길동"}));

    // With no suggestions open, the same key that only cleared the search above now closes the
    // window, and nothing has changed that would need a question.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(AddressWindowTest, TicksAndLinks)
{
    auto form = open();
    auto *grid = child<THyperGrid>(form.get(), "HygMember");
    auto *checkAll = child<QCheckBox>(form.get(), "CheckAll");

    // Ticks: a row, then all, then one taken off again.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColTick, 1));
    checkAll->click();
    EXPECT_TRUE(checkAll->isChecked());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColTick, 2));
    EXPECT_FALSE(checkAll->isChecked());

    // Walking through a row with keys opens nothing; clicks open the route and safe homepages only.
    grid->setFocus();
    // Row 3 is 홍길동, who has coordinates and a homepage, so a link cell that reacted to a key would
    // be recorded.
    grid->SetCurrentCell(ColName, 3);
    for (int i = 0; i < 14; ++i) QTest::keyClick(grid, Qt::Key_Tab);
    for (int i = 0; i < 14; ++i) QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(opened_.empty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColRoute, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColHomepage, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColRoute, 2)); // the owner
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColHomepage, 1)); // javascript:
    // Four clicks, two pages. The owner's route and the javascript address leave no entry, and the
    // size has to be certain before the entries are read by index.
    ASSERT_EQ(opened_.size(), 2u);
    // The route starts at the owner's coordinates and address from the settings and ends at those
    // of the person. Both names are percent-encoded from UTF-8 with lower-case hex digits, so this
    // exact comparison also pins the case of the digits.
    EXPECT_EQ(opened_[0].first,
              "https://map.daum.net/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=516120&sY=1108333"
              "&eX=496036&eY=1127540&sName=%ec%84%9c%ec%9a%b8%20%ec%a4%91%ea%b5%ac%20%ec%84%b8%ec%a2%85%eb%8c%80%eb%a1%9c%20110"
              "&eName=%ea%b2%bd%ea%b8%b0%20%ec%84%b1%eb%82%a8%ec%8b%9c%20%eb%b6%84%eb%8b%b9%ea%b5%ac%20%ed%8c%90%ea%b5%90%eb%a1%9c%201");
    EXPECT_TRUE(opened_[0].second);
    EXPECT_EQ(opened_[1], (std::pair<std::string, bool>{"http://www.hong.kr", false}));

    // A double click on a row with a mobile number chooses the person for an SMS.
    QSignalSpy chosen(form.get(), &TFrmAddress::SmsRecipientChosen);
    grid->scrollTo(grid->model()->index(2, ColName)); // the walk above scrolled the grid to its right end
    doubleClick(grid->viewport(), cellCentre(grid, ColName, 3));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString().toStdString(), "홍길동");
    EXPECT_EQ(chosen[0][1].toString().toStdString(), "01012345678");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(AddressWindowTest, FocusColours)
{
    auto form = open();
    form->activateWindow();
    // Focus events reach a widget only while its window is active, so without this wait the
    // colours below would not follow setFocus. The tree has a resting colour of its own and must
    // return to that, while the search field returns to white.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QColor focused = TColorToQColor(9436895), white = TColorToQColor(16777215), tree = TColorToQColor(15269882);
    auto *edit = child<QLineEdit>(form.get(), "EdPeople");
    auto *treeView = child<QTreeWidget>(form.get(), "TreeView");
    auto base = [](QWidget *w) { return w->palette().color(QPalette::Base); };
    EXPECT_EQ(base(treeView), tree);
    edit->setFocus();
    EXPECT_EQ(base(edit), focused);
    treeView->setFocus();
    EXPECT_EQ(base(edit), white);
    EXPECT_EQ(base(treeView), focused);
    child<THyperGrid>(form.get(), "HygMember")->setFocus();
    EXPECT_EQ(base(treeView), tree);
}

TEST_F(AddressWindowTest, SaveChecksPhonesAndCloseAsksAboutChanges)
{
    auto form = open();
    auto *ok = child<QPushButton>(form.get(), "BtnOk");

    // Unchanged: the close button closes without a question, and nothing is left behind.
    EXPECT_TRUE(QFile::exists("vask/gr00001.~dat"));
    EXPECT_TRUE(form->IsUnchanged());
    form.reset();
    EXPECT_FALSE(QFile::exists("vask/gr00001.~dat"));
    EXPECT_FALSE(QFile::exists("vask/group.~dat"));

    // A bad number stops the save and puts the cursor on it.
    writeLines("vask/person.dat", {"me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||",
                                   "me00002|홍길동|01012345678|02123456||||||45306||0|0|||"});
    // The window reads the files when it opens, so the rewritten data needs a new one, and the
    // button pointer has to be looked up again because the old button died with its window.
    form = open();
    ok = child<QPushButton>(form.get(), "BtnOk");
    // The answer is set before the click because the box is shown, answered and gone before
    // click() returns. The same order is kept for each box in these tests.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    ok->click();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].caption, "주소록");
    EXPECT_EQ(MessageBox::shown()[0].text, "잘못된 전화번호입니다.\n전화번호를 다시 입력하시기 바랍니다.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
    auto *grid = child<THyperGrid>(form.get(), "HygMember");
    EXPECT_EQ(grid->Col(), ColPhone1);
    EXPECT_EQ(grid->CellText(ColName, grid->Row()), "홍길동");
    EXPECT_TRUE(form->isVisible());

    // A membership edit alone counts as a change: the close button asks, and No drops it.
    form.reset();
    writeLines("vask/person.dat", {"me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||",
                                   "me00002|홍길동|01012345678|||||||45306||0|0|||"});
    form = open();
    // Changes the working copy behind the window's back, without touching any widget. IsUnchanged
    // must notice it all the same, so it cannot rest on the persons alone.
    AddToGroupFile({}, "gr00003", "me00002");
    EXPECT_FALSE(form->IsUnchanged());
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::No);
    child<TEzBtn>(form.get(), "BtnClose")->OnClick();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "바뀐 내용을 저장하시겠습니까?");
    EXPECT_EQ(form->result(), QDialog::Rejected);
    form.reset();
    // The edit went to the working copy, so answering No leaves no member file for a group that
    // had none before.
    EXPECT_FALSE(QFile::exists("vask/gr00003.dat"));

    // Yes saves it and the window ends Accepted.
    form = open();
    // The answer No dropped the first edit along with its window, so it is made again for the Yes
    // case.
    AddToGroupFile({}, "gr00003", "me00002");
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    child<TEzBtn>(form.get(), "BtnClose")->OnClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    form.reset();
    EXPECT_EQ(ReadMemberFile("vask/gr00003.dat"), std::vector<std::string>{"me00002"});
    EXPECT_EQ(book_.PersonList.size(), 2u);
}


// ---- editing ----

// Runs `act` on the dialog of type T once it is open over the running window.
template <class T>
void onModal(std::function<void(T *)> act)
{
    // Call this before the click that opens the dialog: that click does not return until the
    // dialog closes, and the zero timer fires inside the dialog's own event loop. The callback
    // therefore has to close the dialog itself, or the test stays stuck in the click. It is copied
    // into the timer, because this function returns long before it runs. Calls can be nested, with
    // the callback arming another one for a dialog opened on top.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        EXPECT_NE(dialog, nullptr) << "the dialog is not open";
        if (dialog) act(dialog);
    });
}

class AddressEditTest : public AddressWindowTest {
protected:
    void SetUp() override
    {
        AddressWindowTest::SetUp();
        // Sends address look-ups to the local fake with the key it expects, so no test depends on
        // the network. This must be in place before a window is opened and an address is typed.
        store_.Install.HostOverrides = {{"DaumLocal", geo_.baseUrl()}};
        store_.Install.DaumLocalKey = geo_.apiKey();
        // The first pair is longitude and latitude, the second the map coordinates that end up in
        // the records. The entries have no house number, yet the tests type one, such as 우동 1408,
        // and still get a match.
        geo_.addAddress("경기 성남시 분당구 판교로", "127.1", "37.4", "495000", "1128000");
        geo_.addAddress("부산 해운대구 우동", "129.1", "35.1", "990000", "450000");
    }

    // Types into a grid cell through its editor.
    static void typeCell(THyperGrid *grid, int col, int row, const QString &text)
    {
        grid->setFocus();
        // This is the Qt call, with the row first and counted without the title, unlike
        // SetCurrentCell, which takes the column first and counts the title as row 0. The editor
        // is then found as the focused widget, and leaving editor mode commits the text.
        grid->setCurrentCell(row - 1, col);
        grid->SetEditorMode(true);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        grid->SetEditorMode(false);
        QCoreApplication::processEvents(); // a new person's row is redrawn after the editor closed
    }
    // Renames a tree node through its label editor.
    static void typeLabel(QTreeWidget *tree, const QString &text)
    {
        QLineEdit *editor = nullptr;
        // Item views delete a closed editor later, so an earlier one may still be among the
        // children. Only the visible one belongs to the label being edited.
        for (auto *e : tree->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr) << "no label editor";
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the tree takes the label after the key
    }
    static int gridRowOf(QWidget *form, const std::string &name)
    {
        const auto names = gridNames(form);
        const auto it = std::find(names.begin(), names.end(), name);
        // Positions in the list count from 0 and grid rows from 1, hence the added one; -1 means
        // the name is not on display.
        return it == names.end() ? -1 : int(it - names.begin()) + 1;
    }
    // The click toggles, so calling this for a row that is already ticked takes the tick off.
    static void tick(QWidget *form, int row)
    {
        auto *grid = child<THyperGrid>(form, "HygMember");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColTick, row));
    }
    // A person row dropped onto a group node, as the drag from the grid ends.
    static void dropOnGroup(QWidget *form, const QString &label, const std::string &personId)
    {
        // The drag is built from the two events that end it, sent straight to the viewport, with
        // only the person's id as data. The drop must be accepted even if the person is already in
        // the group, as the repeated drop of Kim needs.
        auto *tree = child<QTreeWidget>(form, "TreeView");
        const auto found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        QMimeData data;
        data.setData("application/x-mirellon-person", QByteArray::fromStdString(personId));
        const QPointF at = tree->visualItemRect(found.first()).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    // Gives the first person with that name, or null. The pointer belongs to the list and is good
    // only until the list is loaded again or changed.
    const TPersonRec *person(const RecordList<TPersonRec> &list, const std::string &name)
    {
        for (const auto &p : list)
            if (p->Name == name) return p.get();
        return nullptr;
    }

    FakeDaumLocal geo_;
};

// The whole road: a group added, a person added and edited into it, moved to another group,
// the group renamed and deleted, saved; a new load holds exactly that.
TEST_F(AddressEditTest, GroupsAndPersonsSurviveARestart)
{
    auto form = open();
    auto *tree = child<QTreeWidget>(form.get(), "TreeView");
    auto *grid = child<THyperGrid>(form.get(), "HygMember");
    for (const char *name : {"BtnGroupAdd", "BtnGroupModify", "BtnGroupDel", "BtnGroup", "BtnAdd", "BtnEdit", "BtnDel"}) {
        EXPECT_TRUE(child<QPushButton>(form.get(), name)->isEnabled()) << name;
        EXPECT_TRUE(child<QPushButton>(form.get(), name)->toolTip().isEmpty()) << name;
    }
    EXPECT_FALSE(child<QPushButton>(form.get(), "BtnReadGoogle")->isEnabled()) << "no Google operations were given";

    // A group: gr00004 after the three of the book, named in its label editor.
    child<QPushButton>(form.get(), "BtnGroupAdd")->click();
    typeLabel(tree, QString::fromUtf8("동창"));
    ASSERT_EQ(tree->currentItem()->text(0).toStdString(), "동창");
    EXPECT_EQ(panel(form.get(), 1), "'동창' 그룹에 등록된 주소가 없습니다.");

    // A person: a row typed at the bottom of the whole list, then the editor puts it in 동창.
    clickNode(form.get(), "전체");
    child<QPushButton>(form.get(), "BtnAdd")->click();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the new row's name cell is edited";
    editor->setText(QString::fromUtf8("정약용"));
    grid->SetEditorMode(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(gridNames(form.get()).size(), 4u);
    const int row = gridRowOf(form.get(), "정약용");
    ASSERT_GT(row, 0);
    // The registration is the current time, so only the century can be compared. The row is looked
    // up by name because its place in the list is not what this test is about.
    EXPECT_EQ(grid->CellText(ColRegDate, row).substr(0, 2), "20");
    grid->SetCurrentCell(ColName, row);

    onModal<TFrmAddName>([](TFrmAddName *dialog) {
        auto *cells = child<THyperGrid>(dialog, "HygMember");
        EXPECT_EQ(cells->CellText(NameColName, 1), "정약용");
        EXPECT_EQ(cells->CellText(NameColGroups, 1), "그룹 미지정");
        // Armed inside the first callback, before the button that opens the picker over the
        // editor. The picker lists the groups in book order, 친구, 회사, 빈그룹, 동창, so item 3 is the new
        // one and item 1, used further down, is 회사.
        onModal<TFrmSetGroup>([](TFrmSetGroup *picker) {
            auto *list = child<QListWidget>(picker, "ChkGroup");
            ASSERT_EQ(list->count(), 4);
            list->item(3)->setCheckState(Qt::Checked); // 동창
            child<QPushButton>(picker, "BtnOk")->click();
        });
        child<QToolButton>(dialog, "BtnGroups")->click();
        cells->SetCells(NameColMobile, 1, "010-4444-5555");
        child<QLineEdit>(dialog, "EdAddress")->setText(QString::fromUtf8("부산 해운대구 우동 1408"));
        child<QPushButton>(dialog, "BtnOk")->click();
    });
    child<QPushButton>(form.get(), "BtnEdit")->click();
    clickNode(form.get(), "동창");
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>{"정약용"});
    EXPECT_EQ(grid->CellText(ColMobile, 1), "010-4444-5555");

    // Moved: ticked, and the picker keeps only 회사.
    tick(form.get(), 1);
    onModal<TFrmSetGroup>([](TFrmSetGroup *picker) {
        auto *list = child<QListWidget>(picker, "ChkGroup");
        EXPECT_EQ(list->item(3)->checkState(), Qt::Checked) << "one person: its groups are ticked";
        list->item(3)->setCheckState(Qt::Unchecked);
        list->item(1)->setCheckState(Qt::Checked);
        QTest::keyClick(list, Qt::Key_Return);
    });
    child<QPushButton>(form.get(), "BtnGroup")->click();
    // After the assignment the tree follows the person to the newly ticked group, so the grid
    // lists the members of 회사 without another click.
    EXPECT_EQ(tree->currentItem()->text(0).toStdString(), "회사");
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"정약용", "홍길동"}));
    // Kim dragged onto 회사 as well, twice: listed once.
    dropOnGroup(form.get(), "회사", "me00003");
    dropOnGroup(form.get(), "회사", "me00003");
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"Kim", "정약용", "홍길동"}));

    // 동창 renamed, refused as a clash first, then deleted.
    clickNode(form.get(), "동창");
    child<QPushButton>(form.get(), "BtnGroupModify")->click();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    typeLabel(tree, QString::fromUtf8("회사"));
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "같은 그룹이름이 이미 존재합니다.");
    // The refused label is taken back. It is the first box of this test, so the count of one also
    // shows that adding and moving asked nothing.
    EXPECT_EQ(tree->currentItem()->text(0).toStdString(), "동창");
    child<QPushButton>(form.get(), "BtnGroupModify")->click();
    typeLabel(tree, QString::fromUtf8("옛동창"));
    EXPECT_EQ(tree->currentItem()->text(0).toStdString(), "옛동창");
    clickNode(form.get(), "옛동창");
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(MessageBox::shown().back().text, "'옛동창' 그룹을 삭제하시겠습니까?");
    // The deleted group was the fourth, so the three from the files remain. The view falls back to
    // the whole list, with the new person next to the original three.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
    EXPECT_EQ(gridNames(form.get()).size(), 4u) << "the persons stay";

    child<QPushButton>(form.get(), "BtnOk")->click();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    form.reset();

    // A separate book is read from the files, so nothing held in memory by the window or by book_
    // can stand in for data that was not written.
    AddressBook loaded;
    ASSERT_TRUE(LoadAddressBook(loaded, store_.Settings));
    ASSERT_EQ(loaded.GroupList.size(), 3u);
    EXPECT_EQ(loaded.GroupList[2]->Name, "빈그룹");
    ASSERT_EQ(loaded.PersonList.size(), 4u);
    const TPersonRec *jeong = person(loaded.PersonList, "정약용");
    ASSERT_NE(jeong, nullptr);
    // New ids follow the highest one in use. me00001 is free, but me00003 is the highest, so the
    // new person becomes me00004.
    EXPECT_EQ(jeong->Id, "me00004");
    EXPECT_EQ(jeong->Mobile, "01044445555");
    EXPECT_EQ(jeong->Address, "부산 해운대구 우동 1408");
    EXPECT_EQ(jeong->PosX, 990000);
    EXPECT_EQ(jeong->PosY, 450000);
    EXPECT_EQ(ReadMemberFile("vask/gr00001.dat"), (std::vector<std::string>{"me00002", "me00003"}));
    // Members are stored in the order they were added: 홍길동 from the start, then 정약용 through the
    // picker, then Kim by dropping. The name order seen in the grid is made for display only, and
    // the second drop added no second line.
    EXPECT_EQ(ReadMemberFile("vask/gr00002.dat"), (std::vector<std::string>{"me00002", "me00004", "me00003"}));
    EXPECT_FALSE(QFile::exists("vask/gr00004.dat"));
    EXPECT_FALSE(QFile::exists("vask/gr00004.~dat"));
}

TEST_F(AddressEditTest, CellEditsAndTheOwnerRow)
{
    auto form = open();
    auto *grid = child<THyperGrid>(form.get(), "HygMember");
    // Kim, 나, 홍길동
    typeCell(grid, ColName, 4, "   ");
    EXPECT_EQ(gridNames(form.get()).size(), 3u) << "blanks make no person";
    typeCell(grid, ColMobile, 4, "abc");
    EXPECT_EQ(gridNames(form.get()).size(), 3u) << "a number without digits makes no person";
    typeCell(grid, ColMobile, 4, "010-5555-6666");
    ASSERT_EQ(gridNames(form.get()).size(), 4u);
    // A person created from a number alone gets this stock name. The row stays where it was typed,
    // although 그사람 would sort before 나, so rows 1 to 3 keep their persons for the edits that
    // follow.
    EXPECT_EQ(grid->CellText(ColName, 4), "그사람");
    EXPECT_EQ(grid->CellText(ColMobile, 4), "010-5555-6666");

    typeCell(grid, ColName, 3, QString::fromUtf8("  홍길동전  "));
    EXPECT_EQ(grid->CellText(ColName, 3), "홍길동전");
    typeCell(grid, ColPhone1, 3, "");
    EXPECT_EQ(grid->CellText(ColPhone1, 3), "031-123-4567") << "a cleared cell keeps the number";

    // An address that the map knows gives the coordinates; one it does not know leaves them.
    typeCell(grid, ColAddress, 1, QString::fromUtf8("부산 해운대구 우동 1"));
    typeCell(grid, ColAddress, 3, QString::fromUtf8("화성 어딘가"));
    EXPECT_EQ(panel(form.get(), 1), "'화성 어딘가' 주소의 좌표를 찾지 못했습니다.");

    // The owner's row writes its settings at once: the mobile always, the first phone only while
    // MyPhone is empty, the address with its coordinates.
    typeCell(grid, ColMobile, 2, "010-7777-8888");
    typeCell(grid, ColPhone1, 2, "031-999-8888");
    // Text without a digit must not replace the mobile stored two edits before, which the check of
    // CellPhone confirms.
    typeCell(grid, ColMobile, 2, "abc");
    typeCell(grid, ColAddress, 2, QString::fromUtf8("경기 성남시 분당구 판교로 235"));
    EXPECT_EQ(store_.Settings.CellPhone, "01077778888");
    EXPECT_EQ(store_.Settings.MyPhone, "0212345678");
    EXPECT_EQ(store_.Settings.MyX, "495000");
    IniFile ini("tolvane.ini");
    EXPECT_EQ(store_.DecryptOrEmpty(ini.readString("Environment", "CellPhone", "")), "01077778888");
    // SetUp filled MyPhone only in memory, so a key in the file could come only from the window.
    // Its absence shows that the new first phone 031-999-8888 was not passed on.
    EXPECT_FALSE(ini.valueExists("Environment", "MyPhone"));
    // The stored value is encrypted and joins the address, longitude, latitude, X and Y with bars.
    // An address that is not found keeps the four bars with nothing between them, as checked next
    // through a newly opened file.
    EXPECT_EQ(store_.DecryptOrEmpty(ini.readString("Environment", "MyAddress", "")),
              "경기 성남시 분당구 판교로 235|127.1|37.4|495000|1128000");
    typeCell(grid, ColAddress, 2, QString::fromUtf8("화성 어딘가"));
    EXPECT_EQ(store_.DecryptOrEmpty(IniFile("tolvane.ini").readString("Environment", "MyAddress", "")),
              "화성 어딘가||||") << "no coordinates of the old address";

    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    QTest::keyClick(grid, Qt::Key_Escape);
    ASSERT_EQ(form->result(), QDialog::Accepted) << "Esc asked, and Yes saved";
    form.reset();
    const TPersonRec *kim = person(book_.PersonList, "Kim");
    ASSERT_NE(kim, nullptr);
    EXPECT_EQ(kim->Address, "부산 해운대구 우동 1");
    EXPECT_EQ(kim->PosX, 990000);
    const TPersonRec *hong = person(book_.PersonList, "홍길동전");
    ASSERT_NE(hong, nullptr);
    EXPECT_EQ(hong->PosX, 496036) << "a failed look-up leaves the coordinates";
    const TPersonRec *newcomer = person(book_.PersonList, "그사람");
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(newcomer->Id, "me00004");
    EXPECT_EQ(newcomer->Mobile, "01055556666");
    EXPECT_GT(newcomer->RegDate, 45306);
    EXPECT_EQ(book_.PersonList[0]->Address, "화성 어딘가");
    // The look-up changed MyX in the settings to 495000, but the owner's record keeps the 516120
    // it was loaded with. The address text, in contrast, goes to both places.
    EXPECT_EQ(book_.PersonList[0]->PosX, 516120) << "the owner's own coordinates are not changed";
}

TEST_F(AddressEditTest, EditorChangesAreKeptOrDroppedAndDuplicatesRefused)
{
    auto form = open();
    auto *grid = child<THyperGrid>(form.get(), "HygMember");
    // Selects the person first, since the edit button works on the current row, and arms the
    // callback before the click. By the time this returns the dialog is closed and its result is
    // in the grid.
    auto editRow = [&](int row, std::function<void(TFrmAddName *)> act) {
        grid->SetCurrentCell(ColName, row);
        onModal<TFrmAddName>(act);
        child<QPushButton>(form.get(), "BtnEdit")->click();
    };
    // Makes a callback that changes the note and leaves with Esc. The answer is captured by value
    // because the callback runs after this function has returned. Yes keeps the edit and No
    // discards it.
    auto withNote = [](MessageBox::Button answer) {
        return [answer](TFrmAddName *dialog) {
            child<QLineEdit>(dialog, "EdComment")->setText(QString::fromUtf8("새 메모"));
            MessageBox::setNextAnswer(answer);
            QTest::keyClick(dialog, Qt::Key_Escape);
        };
    };
    // Esc with changes: "discard" leaves the book as it was, "keep" takes the edit.
    editRow(3, withNote(MessageBox::Button::No));
    EXPECT_TRUE(form->IsUnchanged());
    editRow(3, withNote(MessageBox::Button::Yes));
    EXPECT_FALSE(form->IsUnchanged());
    EXPECT_EQ(grid->CellText(ColInfo, 3), "새 메모");

    // Another person's number is refused, whichever of the four numbers holds it; the person's
    // own numbers are not a clash. Phone 2 moves up into an empty phone 1.
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    editRow(3, [](TFrmAddName *dialog) {
        // Kim's number is stored as the mobile 01022223333 and typed here as a first phone with
        // dashes, so the comparison goes by digits and across the kinds of number.
        child<THyperGrid>(dialog, "HygMember")->SetCells(NameColPhone1, 1, "010-2222-3333"); // Kim's mobile
        child<QPushButton>(dialog, "BtnOk")->click();
    });
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "'010-2222-3333' 전화번호는 이미 존재합니다.");
    EXPECT_EQ(grid->CellText(ColPhone1, 3), "031-123-4567");
    editRow(3, [](TFrmAddName *dialog) {
        auto *cells = child<THyperGrid>(dialog, "HygMember");
        cells->SetCells(NameColPhone1, 1, "");
        cells->SetCells(NameColPhone2, 1, "02-777-8888");
        child<QPushButton>(dialog, "BtnOk")->click();
    });
    // Still one box: 홍길동's unchanged mobile 010-1234-5678 is in the book already, but under the
    // same person.
    EXPECT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(grid->CellText(ColPhone1, 3), "02-777-8888");
    EXPECT_EQ(grid->CellText(ColPhone2, 3), "");
    EXPECT_EQ(grid->CellText(ColMobile, 3), "010-1234-5678");

    // A double click that would choose an SMS recipient asks too; Cancel stays and chooses nobody.
    QSignalSpy chosen(form.get(), &TFrmAddress::SmsRecipientChosen);
    MessageBox::setNextAnswer(MessageBox::Button::Cancel);
    doubleClick(grid->viewport(), cellCentre(grid, ColName, 1));
    EXPECT_EQ(MessageBox::shown().back().text, "바뀐 내용을 저장하시겠습니까?");
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(form->isVisible());

    // Closing the window with changes: Cancel stays, No leaves the files as they were.
    MessageBox::setNextAnswer(MessageBox::Button::Cancel);
    child<TEzBtn>(form.get(), "BtnClose")->OnClick();
    EXPECT_TRUE(form->isVisible());
    MessageBox::setNextAnswer(MessageBox::Button::No);
    // Closing through the window itself, not the button, has to ask the same question.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    form.reset();
    // The window had accepted the new note, yet book_ still holds the old one: edits stay with the
    // window and reach the book only when they are saved.
    EXPECT_EQ(person(book_.PersonList, "홍길동")->Info, "친구");
}

TEST_F(AddressEditTest, DeletingGroupsAndPersons)
{
    auto form = open();
    auto *tree = child<QTreeWidget>(form.get(), "TreeView");

    // Groups: none selected, one, then two.
    tree->clearSelection();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    child<QPushButton>(form.get(), "BtnGroupDel")->click();
    EXPECT_EQ(MessageBox::shown().back().text, "삭제할 그룹을 선택하세요.");
    clickNode(form.get(), "친구");
    MessageBox::setNextAnswer(MessageBox::Button::Cancel);
    child<QPushButton>(form.get(), "BtnGroupDel")->click();
    EXPECT_EQ(MessageBox::shown().back().text, "'친구' 그룹을 삭제하시겠습니까?");
    EXPECT_TRUE(QFile::exists("vask/gr00001.~dat"));
    QTreeWidgetItem *root = tree->topLevelItem(0);
    // Child 0 is 친구 and child 2 is 빈그룹, selected together, so the question gives a number instead
    // of a name. The group between them must survive, which would show an index that shifted
    // during removal.
    root->child(0)->setSelected(true);
    root->child(2)->setSelected(true);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    child<QPushButton>(form.get(), "BtnGroupDel")->click();
    EXPECT_EQ(MessageBox::shown().back().text, "'그룹 2개'를 삭제하시겠습니까?");
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0).toStdString(), "회사");
    EXPECT_FALSE(QFile::exists("vask/gr00001.~dat"));
    EXPECT_EQ(gridNames(form.get()).size(), 3u);

    // Persons: nothing ticked does nothing; group assignment without a tick is refused.
    const std::size_t boxes = MessageBox::shown().size();
    child<QPushButton>(form.get(), "BtnDel")->click();
    EXPECT_EQ(MessageBox::shown().size(), boxes);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    child<QPushButton>(form.get(), "BtnGroup")->click();
    EXPECT_EQ(MessageBox::shown().back().text, "그룹지정할 주소를 체크해주시기 바랍니다!");

    tick(form.get(), 1); // Kim
    tick(form.get(), 3); // 홍길동
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    child<QPushButton>(form.get(), "BtnDel")->click();
    EXPECT_EQ(MessageBox::shown().back().text, "'주소 2개'를 삭제하시겠습니까?");
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>{"나"});
    // Deleting a person takes the id out of the member lists as well, and a list left empty loses
    // its file. The group itself stays, so one group is still in the book after the save.
    EXPECT_FALSE(QFile::exists("vask/gr00002.~dat")) << "홍길동 was 회사's only member";
    EXPECT_FALSE(child<QCheckBox>(form.get(), "CheckAll")->isChecked());

    child<QPushButton>(form.get(), "BtnOk")->click();
    form.reset();
    ASSERT_EQ(book_.PersonList.size(), 1u);
    ASSERT_EQ(book_.GroupList.size(), 1u);
    EXPECT_FALSE(QFile::exists("vask/gr00001.dat"));
    EXPECT_FALSE(QFile::exists("vask/gr00002.dat"));
}

TEST_F(AddressEditTest, ALabelStillBeingTypedIsSaved)
{
    auto form = open();
    auto *tree = child<QTreeWidget>(form.get(), "TreeView");
    child<QPushButton>(form.get(), "BtnGroupAdd")->click();
    QLineEdit *editor = nullptr;
    for (auto *e : tree->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromUtf8("동호회"));
    // click() does not move the focus, so the label editor is still open when the save begins. The
    // save has to take over the text in it, or the new group would be written without the name
    // just typed.
    child<QPushButton>(form.get(), "BtnOk")->click();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    form.reset();
    ASSERT_EQ(book_.GroupList.size(), 4u);
    EXPECT_EQ(book_.GroupList[3]->Id, "gr00004");
    EXPECT_EQ(book_.GroupList[3]->Name, "동호회");
}

} // namespace
