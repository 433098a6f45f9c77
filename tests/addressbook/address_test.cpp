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
#include "fakes/temp_home.h"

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
#include <QTreeWidget>

#include <fstream>

namespace {

void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto &l : lines) out << text::toCp949(l) << "\r\n";
}

class AddressWindowTest : public ::testing::Test {
protected:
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
        writeLines("vask/person.dat",
                   {"me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||",
                    "me00002|홍길동|01012345678|0311234567||0212349999|경기 성남시 분당구 판교로 1|hong@example.com|45306.4375|친구|496036|1127540|과장|한빛상사|www.hong.kr",
                    "me00003|Kim|01022223333||||||45308.5||0|0|||javascript:alert(1)"});
        writeLines("vask/group.dat", {"gr00001|친구", "gr00002|회사", "gr00003|빈그룹"});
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
        std::vector<std::string> lines;
        std::ifstream in("vask/person.dat", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto &l : text::splitLines(text::fromCp949(bytes))) lines.push_back(l);
        int n = 10;
        for (const auto &name : names) lines.push_back("me000" + std::to_string(n++) + "|" + name + "|||||||45306||0|0|||");
        writeLines("vask/person.dat", lines);
    }

    std::unique_ptr<TFrmAddress> open()
    {
        LoadAddressBook(book_, store_.Settings);
        auto form = std::make_unique<TFrmAddress>(book_, store_);
        form->SetPageOpener([this](const std::string &url, bool route) { opened_.push_back({url, route}); });
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }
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
        const auto found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << label.toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.first()).center());
    }
    static void clickTitle(QWidget *form, int col)
    {
        auto *header = child<THyperGrid>(form, "HygMember")->horizontalHeader();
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
        return grid->visualRect(grid->model()->index(row - 1, col)).center();
    }

    TempHome home_;
    TDataStore store_;
    AddressBook book_;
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
    EXPECT_EQ(grid->RowCount(), 11);
    EXPECT_EQ(grid->CellText(ColMobile, 3), "010-1234-5678");
    EXPECT_EQ(grid->CellText(ColPhone1, 3), "031-123-4567");
    EXPECT_EQ(grid->CellText(ColFax, 3), "02-1234-9999");
    EXPECT_EQ(grid->CellText(ColRegDate, 3), "2024.01.15 10:30");
    EXPECT_EQ(grid->CellText(ColHomepage, 3), "");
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
    ASSERT_EQ(tabs->Tabs().Count(), 16);
    EXPECT_EQ(tabs->Tabs().TabItems(1)->Caption().toStdString(), "가");
    EXPECT_EQ(tabs->Tabs().TabItems(15)->Caption().toStdString(), "A");
    const std::vector<std::string> all = {"1004", "alice", "Bob", "Kim", "가람", "까치", "나",
                                          "나래", "똠방", "라면", "오김수", "하나", "홍길동"};
    EXPECT_EQ(gridNames(form.get()), all);

    tabs->SetTabIndex(1); // "가": initial ㄱ and ㄲ
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"가람", "까치"}));
    EXPECT_TRUE(tabs->Tabs().TabItems(1)->Modified());
    EXPECT_FALSE(tabs->Tabs().TabItems(0)->Modified());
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
    EXPECT_EQ(suggested, (std::vector<std::string>{"나", "나래", "하나"}));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(suggest->isVisible());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(form->isVisible()) << "the first Esc only closes the suggestions";

    typeHangul(edit, "김");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>{"오김수"});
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
    clickTitle(form.get(), ColName);
    EXPECT_EQ(gridNames(form.get()), std::vector<std::string>(all.rbegin(), all.rend()));
    clickTitle(form.get(), ColName);
    EXPECT_EQ(gridNames(form.get()), all);
    clickTitle(form.get(), ColRegDate);
    EXPECT_EQ(gridNames(form.get()).back(), "Kim") << "the latest registration sorts last";
    clickTitle(form.get(), ColMobile);
    EXPECT_EQ(gridNames(form.get()).back(), "Kim") << "numbers do not sort";
    clickNode(form.get(), "친구");
    EXPECT_EQ(gridNames(form.get()), (std::vector<std::string>{"Kim", "홍길동"}));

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
    grid->SetCurrentCell(ColName, 3);
    for (int i = 0; i < 14; ++i) QTest::keyClick(grid, Qt::Key_Tab);
    for (int i = 0; i < 14; ++i) QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(opened_.empty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColRoute, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColHomepage, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColRoute, 2)); // the owner
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, ColHomepage, 1)); // javascript:
    ASSERT_EQ(opened_.size(), 2u);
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
    form = open();
    ok = child<QPushButton>(form.get(), "BtnOk");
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
    AddToGroupFile({}, "gr00003", "me00002");
    EXPECT_FALSE(form->IsUnchanged());
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::No);
    child<TEzBtn>(form.get(), "BtnClose")->OnClick();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "바뀐 내용을 저장하시겠습니까?");
    EXPECT_EQ(form->result(), QDialog::Rejected);
    form.reset();
    EXPECT_FALSE(QFile::exists("vask/gr00003.dat"));

    // Yes saves it and the window ends Accepted.
    form = open();
    AddToGroupFile({}, "gr00003", "me00002");
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    child<TEzBtn>(form.get(), "BtnClose")->OnClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    form.reset();
    EXPECT_EQ(ReadMemberFile("vask/gr00003.dat"), std::vector<std::string>{"me00002"});
    EXPECT_EQ(book_.PersonList.size(), 2u);
}

} // namespace
