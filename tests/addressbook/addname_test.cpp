/*
 * Drives the contact editor and the adding of a bare number as a contact through their real
 * widgets, with a fake map service and a temporary home. Dialogs and message boxes block their
 * caller, so the tests prepare what happens inside them first: onModal queues an action for the
 * dialog about to open, and setNextAnswer sets the reply before the step that raises the box. The
 * first fixture opens TFrmAddName itself and checks cells, groups, map and closing. The second
 * writes a small address book to disk, runs AddAsContact on it and compares files, records in
 * memory and the name handed back.
 */
#include "addressbook/addname.h"

#include "addressbook/setgroup.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "fakes/fake_daum_local.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <fstream>

using fakes::child;

namespace {

// The order matters: the picker tests reach these groups as items 0, 1 and 2. The first pair is
// spelled out so that the bare braces after it get the same type.
RecordList<TGroupRec> threeGroups()
{
    RecordList<TGroupRec> groups;
    for (auto [id, name] : {std::pair{"gr00001", "친구"}, {"gr00002", "회사"}, {"gr00003", "동창"}}) {
        auto g = std::make_unique<TGroupRec>();
        g->Id = id;
        g->Name = name;
        groups.push_back(std::move(g));
    }
    return groups;
}

// The numbers are bare digits, as a record stores them; the dashes the tests expect come from the
// editor. The id is the one that the group files of the tests name as a member.
TPersonRec hong()
{
    TPersonRec p;
    p.Id = "me00002";
    p.Name = "홍길동";
    p.Mobile = "01012345678";
    p.Phone1 = "0311234567";
    p.Address = "경기 성남시 분당구 판교로 1";
    p.Email = "hong@example.com";
    p.Info = "친구";
    p.Homepage = "www.hong.kr";
    return p;
}

// Runs `act` on the dialog of type T once it is open over the running one.
template <class T>
void onModal(std::function<void(T *)> act)
{
    // A zero timer fires when events are next processed, which is inside the dialog's own loop. So
    // this has to be called before the step that opens the dialog, which does not return until the
    // dialog is closed. The cast gives null if no dialog, or one of another type, is on top.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        EXPECT_NE(dialog, nullptr) << T::staticMetaObject.className() << " is not open";
        if (dialog) act(dialog);
    });
}
void onPicker(std::function<void(TFrmSetGroup *)> act) { onModal<TFrmSetGroup>(std::move(act)); }

// Types a text into a cell of the grid through its editor.
void typeCell(THyperGrid *grid, int col, int row, const QString &text)
{
    // The cell's editor is found as the focus widget, so the grid needs the focus first. Leaving
    // editor mode commits the text, and a refused number raises its message box there; the answer
    // must be set before this call. An ASSERT that fails here ends only this helper, not the test.
    grid->setFocus();
    ASSERT_TRUE(grid->SetCurrentCell(col, row));
    grid->SetEditorMode(true);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    grid->SetEditorMode(false);
}

// Each test gets its own home, map service and store. Message boxes still on record at the end are
// counted against expectedBoxes_, so a test that raises some must either reset the record or set
// the count.
class ContactEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        MessageBox::reset();
        // Lookups go to the fake service. The map host appears only in the route text, which
        // open() collects instead of showing.
        store_.Install.HostOverrides = {{"DaumLocal", geo_.baseUrl()}, {"DaumMap", "https://map.example"}};
        store_.Install.DaumLocalKey = geo_.apiKey();
        // These three are the start of the route, and return as sName, sX and sY in the expected
        // map URL.
        store_.Settings.MyAddress = "서울 중구 세종대로 110";
        store_.Settings.MyX = "516120";
        store_.Settings.MyY = "1108333";
        // The second pair of numbers is the one the editor takes: MapX becomes 860000 and MapY
        // 660000.
        geo_.addAddress("대구 중구 동인동", "128.6", "35.87", "860000", "660000");
        groups_ = threeGroups();
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so that the record is reset and the bundle closed even when
        // the count is wrong.
        EXPECT_EQ(MessageBox::shown().size(), expectedBoxes_) << "message boxes shown";
        MessageBox::reset();
        resources::closeBundle();
    }

    // Both openers are replaced, so web and route addresses end up in urls_ and routes_. A test
    // that wants the person in groups writes the vask files before calling this.
    std::unique_ptr<TFrmAddName> open(const TPersonRec &p)
    {
        auto editor = std::make_unique<TFrmAddName>(store_);
        editor->SetUrlOpener([this](const QUrl &url) { urls_.push_back(url.toString().toStdString()); });
        editor->SetRouteOpener([this](const std::string &url) { routes_.push_back(url); });
        editor->LoadGroups(groups_, p.Id.str(), false);
        editor->ShowPerson(p);
        editor->show();
        // ASSERT cannot be used here, since it needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        return editor;
    }
    // Gives an empty text when no box was shown, so a comparison with a message simply fails to
    // match.
    std::string lastText() const { return MessageBox::shown().empty() ? "" : MessageBox::shown().back().text; }

    // Members are destroyed in reverse order, so the home, declared first, is still there while
    // the others go.
    TempHome home_;
    FakeDaumLocal geo_;
    TDataStore store_;
    RecordList<TGroupRec> groups_;
    std::vector<std::string> urls_, routes_;
    std::size_t expectedBoxes_ = 0;
};

// Follows a person through the editor and out again: the digits 01012345678 show as 010-1234-5678,
// and filling and formatting the cells must not count as a change. CellValue gives the number back
// with its dashes.
TEST_F(ContactEditorTest, ShowsThePersonAndGivesBackWhatWasTyped)
{
    auto editor = open(hong());
    EXPECT_EQ(editor->objectName().toStdString(), "TFrmAddName");
    EXPECT_EQ(editor->windowTitle().toStdString(), "주소록 추가");
    EXPECT_EQ(editor->size(), QSize(682, 314));
    auto *grid = child<THyperGrid>(*editor, "HygMember");
    EXPECT_EQ(grid->CellText(NameColName, 1), "홍길동");
    EXPECT_EQ(grid->CellText(NameColMobile, 1), "010-1234-5678");
    EXPECT_EQ(grid->CellText(NameColPhone1, 1), "031-123-4567");
    EXPECT_EQ(grid->CellText(NameColGroups, 1), "그룹 미지정");
    EXPECT_EQ(child<QLineEdit>(*editor, "EdUrl")->text().toStdString(), "www.hong.kr");
    EXPECT_TRUE(child<QPushButton>(*editor, "BtnOk")->isEnabled());
    EXPECT_FALSE(editor->Changed());

    // Long texts are kept whole for the opener, which cuts them to the fields.
    const QString longUrl = "http://example.com/" + QString(81, 'a');
    const QString longNote(110, 'n');
    // The address has 19 + 81 = 100 characters and the note 110.
    child<QLineEdit>(*editor, "EdUrl")->setText(longUrl);
    child<QLineEdit>(*editor, "EdComment")->setText(longNote);
    EXPECT_EQ(editor->UrlText(), longUrl.toStdString());
    EXPECT_EQ(editor->CommentText(), longNote.toStdString());

    // Number cells are formatted; a mobile number must be 10 or 11 digits beginning with 01.
    struct Case {
        const char *typed;
        const char *shown;
        bool refused;
    };
    // 0212345678 has ten digits but begins with 02; 01012345 and 010123456 have only eight and
    // nine. Refused text stays as typed, without dashes. In 010.5555.6666 the dots are dropped
    // before the check, which leaves eleven digits.
    const Case cases[] = {
        {"01012345678", "010-1234-5678", false}, {"0212345678", "0212345678", true},
        {"01012345", "01012345", true},          {"010123456", "010123456", true},
        {"010.5555.6666", "010-5555-6666", false},
    };
    for (const Case &c : cases) {
        // Emptying the record makes lastText speak of this case alone. The answer is set for
        // accepted numbers too, though no box takes it then.
        MessageBox::reset();
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        typeCell(grid, NameColMobile, 1, QString::fromUtf8(c.typed));
        EXPECT_EQ(grid->CellText(NameColMobile, 1), c.shown) << c.typed;
        // Comparing with the flag checks both ways: the message must come for a refused number and
        // stay away for an accepted one.
        EXPECT_EQ(lastText() == "전화 번호 길이 오류입니다. 빠진 번호가 없는지 확인해주세요.", c.refused) << c.typed;
        // A refused number also keeps the current cell in the mobile column, so that it can be
        // corrected.
        if (c.refused) EXPECT_EQ(grid->Col(), NameColMobile) << c.typed;
    }
    MessageBox::reset();
    // The other phone columns do not ask for 01 at the start; 02 is split off as a two-digit area
    // code.
    typeCell(grid, NameColPhone2, 1, "0277778888");
    EXPECT_EQ(grid->CellText(NameColPhone2, 1), "02-7777-8888");

    // OK while the mobile cell holds a refused number keeps the dialog open.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    typeCell(grid, NameColMobile, 1, "0212345678");
    // This answer is for the box that OK raises; typing the title raises none, so it is still
    // waiting when the button is clicked.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    typeCell(grid, NameColTitle, 1, QString::fromUtf8("과장"));
    child<QPushButton>(*editor, "BtnOk")->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(MessageBox::shown().size(), 2u) << "refused when typed and again at OK";
    // Both refusals are accounted for; left on record they would fail the count of zero in
    // TearDown.
    MessageBox::reset();
    typeCell(grid, NameColMobile, 1, "01055556666");
    child<QPushButton>(*editor, "BtnOk")->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(editor->CellValue(NameColMobile), "010-5555-6666");
    EXPECT_EQ(editor->CellValue(NameColTitle), "과장");
}

TEST_F(ContactEditorTest, GroupCellAndPicker)
{
    // No group gives the fixed text, one gives its name, and several give the name of the first id
    // with 외 added. The first id counts, not the first group in the list: gr00003 leads here, so
    // 동창 is shown.
    EXPECT_EQ(GroupCellText(groups_, {}), "그룹 미지정");
    EXPECT_EQ(GroupCellText(groups_, {"gr00002"}), "회사");
    EXPECT_EQ(GroupCellText(groups_, {"gr00003", "gr00001", "gr00002"}), "동창외");

    // A group's file is named after its id and holds one person id per line. The person is in the
    // second and third group, so the cell reads 회사외. Each temporary stream closes at the end of
    // its statement, so the files are complete before the editor opens.
    QDir().mkpath("vask");
    std::ofstream("vask/gr00002.dat", std::ios::binary) << "me00002\r\n";
    std::ofstream("vask/gr00003.dat", std::ios::binary) << "me00002\r\n";
    auto editor = open(hong());
    auto *grid = child<THyperGrid>(*editor, "HygMember");
    EXPECT_EQ(grid->CellText(NameColGroups, 1), "회사외");

    // The picker lists every group, the person's ticked; closing it changes nothing.
    onPicker([](TFrmSetGroup *picker) {
        auto *list = child<QListWidget>(*picker, "ChkGroup");
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text().toStdString(), "친구");
        EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
        // This tick must be lost with Esc: the checks after the click still expect gr00002 and
        // gr00003 alone.
        list->item(0)->setCheckState(Qt::Checked);
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    // The click returns only once the picker has closed, so the checks below see the final state.
    child<QToolButton>(*editor, "BtnGroups")->click();
    EXPECT_FALSE(editor->GroupsChanged());
    EXPECT_EQ(editor->ChosenIds(), (std::vector<std::string>{"gr00002", "gr00003"}));

    // Enter takes the ticks, in list order.
    onPicker([](TFrmSetGroup *picker) {
        auto *list = child<QListWidget>(*picker, "ChkGroup");
        // The picker opens with 회사 and 동창 ticked again. Adding the first and removing the third
        // leaves gr00001 and gr00002, and the cell becomes 친구외.
        list->item(0)->setCheckState(Qt::Checked);
        list->item(2)->setCheckState(Qt::Unchecked);
        QTest::keyClick(list, Qt::Key_Return);
    });
    child<QToolButton>(*editor, "BtnGroups")->click();
    EXPECT_TRUE(editor->GroupsChanged());
    EXPECT_EQ(editor->ChosenIds(), (std::vector<std::string>{"gr00001", "gr00002"}));
    EXPECT_EQ(grid->CellText(NameColGroups, 1), "친구외");

    // Every box cleared and OK: chosen, and none.
    onPicker([](TFrmSetGroup *picker) {
        auto *list = child<QListWidget>(*picker, "ChkGroup");
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
        child<QPushButton>(*picker, "BtnOk")->click();
    });
    // The vector carries the groups in and the choice out. The return value tells a confirmed
    // empty choice from a cancelled picker, so an empty vector alone says nothing about which it
    // was.
    std::vector<std::string> chosen = {"gr00001"};
    EXPECT_TRUE(SelectGroups(editor.get(), QPoint(40, 50), chosen, groups_));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ContactEditorTest, AddressMapAndHomepage)
{
    auto editor = open(hong());
    auto *address = child<QLineEdit>(*editor, "EdAddress");
    auto *map = child<QPushButton>(*editor, "BtnMap");

    // The map button follows the text: it is disabled while the address is empty.
    address->clear();
    EXPECT_FALSE(map->isEnabled());
    // The old city name is shortened as the text goes in, 대구직할시 to 대구, which matches the address
    // given to the fake service. The house number 1 does not keep it from being found.
    address->insert(QString::fromUtf8("대구직할시 중구 동인동 1"));
    EXPECT_EQ(address->text().toStdString(), "대구 중구 동인동 1");
    EXPECT_TRUE(map->isEnabled());

    map->click();
    EXPECT_EQ(editor->MapX(), 860000);
    EXPECT_EQ(editor->MapY(), 660000);
    ASSERT_EQ(routes_.size(), 1u);
    // The s values come from the settings and the e values from the lookup. Names are UTF-8 in
    // lower-case percent codes with a space as %20, so 서울 reads %ec%84%9c%ec%9a%b8; the comparison
    // is exact, down to the case of the hex digits.
    EXPECT_EQ(routes_[0],
              "https://map.example/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=516120&sY=1108333"
              "&eX=860000&eY=660000&sName=%ec%84%9c%ec%9a%b8%20%ec%a4%91%ea%b5%ac%20%ec%84%b8%ec%a2%85%eb%8c%80%eb%a1%9c%20110"
              "&eName=%eb%8c%80%ea%b5%ac%20%ec%a4%91%ea%b5%ac%20%eb%8f%99%ec%9d%b8%eb%8f%99%201");

    // The coordinates belong to the address they were found for.
    QTest::keyClicks(address, "0");
    EXPECT_EQ(editor->MapX(), -1);
    EXPECT_EQ(editor->MapY(), -1);

    // An address the map does not know: said, and nothing found.
    address->setText(QString::fromUtf8("어디에도 없는 곳"));
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    map->click();
    EXPECT_EQ(lastText(), "'어디에도 없는 곳' 주소는 지도상에 존재하지 않습니다.");
    EXPECT_EQ(editor->MapX(), -1);
    // Still the one route from before: a failed lookup opens none.
    EXPECT_EQ(routes_.size(), 1u);

    // The homepage opens as a web address only.
    auto *url = child<QLineEdit>(*editor, "EdUrl");
    // From here on the name hides the fixture's open() in this test.
    auto *open = child<QPushButton>(*editor, "BtnUrl");
    open->click();
    url->setText("https://a.example/x");
    open->click();
    EXPECT_EQ(urls_, (std::vector<std::string>{"http://www.hong.kr", "https://a.example/x"}));
    for (const char *refused : {"javascript:alert(1)", "file:///etc/passwd", "/etc/passwd"}) {
        url->setText(refused);
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        open->click();
        EXPECT_EQ(lastText(), "http 또는 https 주소만 열 수 있습니다.") << refused;
    }
    EXPECT_EQ(urls_.size(), 2u);
    url->clear();
    EXPECT_FALSE(open->isEnabled());
    // The unknown address and the refused web addresses left boxes on record, while TearDown would
    // otherwise expect none.
    expectedBoxes_ = MessageBox::shown().size();
}

// Esc and the close button share one rule: without changes the editor closes at once, with changes
// it asks whether to save.
TEST_F(ContactEditorTest, LeavingWithChangesAsks)
{
    // Unchanged: Esc just closes.
    auto editor = open(hong());
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(MessageBox::shown().empty());

    struct Case {
        MessageBox::Button answer;
        bool visible;
        int result;
    };
    // Cancel and No both give Rejected, for a QDialog that has not finished reports 0, the value
    // of Rejected; only visibility tells them apart. Yes saves and closes as OK does.
    for (const Case &c : {Case{MessageBox::Button::Cancel, true, QDialog::Rejected},
                          Case{MessageBox::Button::No, false, QDialog::Rejected},
                          Case{MessageBox::Button::Yes, false, QDialog::Accepted}}) {
        MessageBox::reset();
        // Every answer gets a fresh editor, since the one before is changed and perhaps closed. A
        // single typed character is enough for Changed.
        editor = open(hong());
        QTest::keyClicks(child<QLineEdit>(*editor, "EdComment"), "!");
        EXPECT_TRUE(editor->Changed());
        MessageBox::setNextAnswer(c.answer);
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text, "바뀐 내용을 저장하시겠습니까?");
        EXPECT_EQ(MessageBox::shown()[0].buttons, MessageBox::Buttons::YesNoCancel);
        EXPECT_EQ(editor->isVisible(), c.visible) << int(c.answer);
        EXPECT_EQ(editor->result(), c.result) << int(c.answer);
    }
    // The close button asks the same.
    MessageBox::reset();
    editor = open(hong());
    QTest::keyClicks(child<QLineEdit>(*editor, "EdEmail"), "x");
    MessageBox::setNextAnswer(MessageBox::Button::No);
    // The button's handler is called directly, without a mouse event.
    child<TEzBtn>(*editor, "BtnClose")->OnClick();
    EXPECT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_FALSE(editor->isVisible());
    // The one box since the last reset, left on record for TearDown to count.
    expectedBoxes_ = 1;
}

// Enter walks from cell to cell, from the office cell out of the grid to the address, then to the
// e-mail field; in the comment field it confirms the dialog.
TEST_F(ContactEditorTest, EnterMovesOnAndEndsInOk)
{
    auto editor = open(hong());
    editor->activateWindow();
    // focusWidget gives the focus of the active window, so the checks below would fail if the
    // window had not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    auto *grid = child<THyperGrid>(*editor, "HygMember");
    grid->setFocus();
    grid->SetCurrentCell(NameColTitle, 1);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->Col(), NameColOffice);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(*editor, "EdAddress"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(*editor, "EdEmail"));
    EXPECT_TRUE(editor->isVisible());
    // The key goes straight to the comment field, without walking through the fields before it.
    QTest::keyClick(child<QLineEdit>(*editor, "EdComment"), Qt::Key_Return);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
}

} // namespace

// ---- a number without a name becomes a contact ----

namespace {

void onEditor(std::function<void(TFrmAddName *)> act) { onModal<TFrmAddName>(std::move(act)); }

THyperGrid *cells(TFrmAddName *editor) { return child<THyperGrid>(*editor, "HygMember"); }

// A disk that takes no file.
class RefusingOps : public BookFileOps {
public:
    bool write(const std::string &, std::string_view) override { return false; }
};

// Gives each test a book of four persons and two groups on disk, already loaded into book_.
// TearDown does not count message boxes here, so a test checks MessageBox::shown itself where
// boxes matter.
class AddAsContactTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        MessageBox::reset();
        store_.Install.HostOverrides = {{"DaumLocal", geo_.baseUrl()}};
        store_.Install.DaumLocalKey = geo_.apiKey();
        store_.Settings.CellPhone = "01099998888";
        geo_.addAddress("대구 중구 동인동", "128.6", "35.87", "860000", "660000");
        QDir().mkpath("vask");
        // The tests lean on these lines: me00005 is the highest id, so the next person becomes
        // me00006 although me00004 is free. It also has a number but no name, and a position for
        // an address the fake service does not know. me00003 owns the mobile number used for the
        // clash.
        writeFile("vask/person.dat",
                  {"me00000|나|01099998888||||||45306.375||0|0|||",
                   "me00002|홍길동|01012345678|0311234567|||||45306.4375||0|0|과장|한빛상사|",
                   "me00003|Kim|01022223333||||||45308.5||0|0|||",
                   "me00005||01077778888||||부산||45309||990000|450000|||"});
        writeFile("vask/group.dat", {"gr00001|친구", "gr00002|회사"});
        writeFile("vask/gr00001.dat", {"me00002", "me00005"});
        writeFile("vask/gr00002.dat", {"me00002"});
        ASSERT_TRUE(LoadAddressBook(book_, store_.Settings));
        // Read after loading, so it holds the bytes exactly as they stand before AddAsContact
        // runs.
        before_ = fakes::fileBytes("vask/person.dat");
    }
    void TearDown() override
    {
        MessageBox::reset();
        resources::closeBundle();
    }

    static void writeFile(const std::string &path, const std::vector<std::string> &lines)
    {
        // Book files are CP949 with CR LF at the end of each line, while the texts in this source
        // are UTF-8.
        std::string bytes;
        for (const auto &l : lines) bytes += text::toCp949(l) + "\r\n";
        ASSERT_TRUE(fakes::writeBytes(path, bytes));
    }
    // The persons as the files give them to a fresh load.
    static AddressBook reloaded(const TSettings &settings)
    {
        AddressBook book;
        EXPECT_TRUE(LoadAddressBook(book, settings));
        return book;
    }

    TempHome home_;
    FakeDaumLocal geo_;
    TDataStore store_;
    AddressBook book_;
    std::string before_;
};

} // namespace

TEST_F(AddAsContactTest, ANewNumberIsSavedAsANewPersonWithItsGroupAndGivesItsName)
{
    // Queued before AddAsContact, which opens the editor and returns only after it has closed. A
    // number beginning with 01 must already be in the mobile cell.
    onEditor([](TFrmAddName *editor) {
        EXPECT_EQ(cells(editor)->CellText(NameColMobile, 1), "010-5555-6666");
        EXPECT_EQ(cells(editor)->CellText(NameColPhone1, 1), "");
        EXPECT_EQ(cells(editor)->CellText(NameColGroups, 1), "그룹 미지정");
        EXPECT_TRUE(child<QPushButton>(*editor, "BtnOk")->isEnabled());
        // The spaces around the name and the comment are there to be trimmed: the saved record has
        // 이순신 and 거북선.
        cells(editor)->SetCells(NameColName, 1, "  이순신 ");
        cells(editor)->SetCells(NameColTitle, 1, "장군");
        // The map button is not used; the position expected further down comes from the lookup on
        // OK.
        child<QLineEdit>(*editor, "EdAddress")->setText(QString::fromUtf8("대구 중구 동인동"));
        child<QLineEdit>(*editor, "EdComment")->setText(QString::fromUtf8(" 거북선 "));
        // Queued from inside the editor's action: the picker opens on top, takes its tick and
        // closes before the click on BtnGroups returns, and only then is OK clicked.
        onPicker([](TFrmSetGroup *picker) {
            child<QListWidget>(*picker, "ChkGroup")->item(1)->setCheckState(Qt::Checked); // 회사
            child<QPushButton>(*picker, "BtnOk")->click();
        });
        child<QToolButton>(*editor, "BtnGroups")->click();
        child<QPushButton>(*editor, "BtnOk")->click();
    });
    std::string name;
    ASSERT_TRUE(AddAsContact(nullptr, book_, store_, "01055556666", name));
    EXPECT_EQ(name, "이순신");
    EXPECT_TRUE(MessageBox::shown().empty());

    // The book's lines stay as they were; the new person is appended, and only to the group chosen.
    const std::string after = fakes::fileBytes("vask/person.dat");
    // ASSERT, because the next line starts counting at before_.size() and needs a file at least
    // that long. One line feed after that point means one added person.
    ASSERT_EQ(after.substr(0, before_.size()), before_);
    EXPECT_EQ(std::count(after.begin() + long(before_.size()), after.end(), '\n'), 1);
    EXPECT_EQ(ReadMemberFile("vask/gr00002.dat"), (std::vector<std::string>{"me00002", "me00006"}));
    EXPECT_EQ(ReadMemberFile("vask/gr00001.dat"), (std::vector<std::string>{"me00002", "me00005"}));

    const AddressBook files = reloaded(store_.Settings);
    ASSERT_EQ(files.PersonList.size(), 5u);
    const TPersonRec &p = *files.PersonList.back();
    EXPECT_EQ(p.Id, "me00006");
    EXPECT_EQ(p.Name, "이순신");
    EXPECT_EQ(p.Mobile, "01055556666");
    EXPECT_EQ(p.Title, "장군");
    EXPECT_EQ(p.Address, "대구 중구 동인동");
    EXPECT_EQ(p.Info, "거북선");
    EXPECT_EQ(p.PosX, 860000) << "the address was looked up on OK";
    EXPECT_EQ(p.PosY, 660000);
    EXPECT_GT(p.RegDate, 45309);
    // Comparing the two as file lines covers all the fields a line holds in one check.
    EXPECT_EQ(PersonLine(*book_.PersonList.back()), PersonLine(p)) << "the book holds what the file holds";
}

// 0230125678 has 01 in its middle, so it would land in the wrong column if the test for 01 looked
// anywhere but at the start. The cases share one book, and each adds its person at the end of it.
TEST_F(AddAsContactTest, TheNumberGoesToTheMobileColumnOnlyWhenItBeginsWith01)
{
    struct Case {
        const char *number;
        int column;
        const char *shown;
        bool mobile;
    };
    for (const Case &c : {Case{"01055556666", NameColMobile, "010-5555-6666", true},
                          Case{"0312345678", NameColPhone1, "031-234-5678", false},
                          Case{"0230125678", NameColPhone1, "02-3012-5678", false}}) {
        SCOPED_TRACE(c.number);
        std::string seen, other;
        // Capturing by reference works because the action runs inside AddAsContact, while seen,
        // other and c still exist.
        onEditor([&](TFrmAddName *editor) {
            seen = cells(editor)->CellText(c.column, 1);
            other = cells(editor)->CellText(c.mobile ? NameColPhone1 : NameColMobile, 1);
            cells(editor)->SetCells(NameColName, 1, c.number);
            child<QPushButton>(*editor, "BtnOk")->click();
        });
        std::string name;
        ASSERT_TRUE(AddAsContact(nullptr, book_, store_, c.number, name));
        EXPECT_EQ(seen, c.shown);
        EXPECT_EQ(other, "");
        EXPECT_EQ(name, c.number);
        const TPersonRec &p = *reloaded(store_.Settings).PersonList.back();
        EXPECT_EQ(p.Name, c.number);
        EXPECT_EQ(c.mobile ? p.Mobile : p.Phone1, c.number);
        EXPECT_EQ(c.mobile ? p.Phone1 : p.Mobile, "");
    }
}

TEST_F(AddAsContactTest, LeavingTheEditorWithoutOkAddsNothing)
{
    // The first way leaves an untouched editor; the second changes the name first, so the question
    // about saving comes and is answered with No.
    const auto esc = [](TFrmAddName *editor) { QTest::keyClick(editor, Qt::Key_Escape); };
    const auto typedThenDropped = [](TFrmAddName *editor) {
        cells(editor)->SetCells(NameColName, 1, "이순신");
        MessageBox::setNextAnswer(MessageBox::Button::No); // "바뀐 내용을 저장하시겠습니까?"
        child<TEzBtn>(*editor, "BtnClose")->OnClick();
    };
    // The two lambdas have different types, and a braced list needs one, hence the std::function
    // around each.
    for (const auto &leave : {std::function<void(TFrmAddName *)>(esc), std::function<void(TFrmAddName *)>(typedThenDropped)}) {
        onEditor(leave);
        // A text of its own shows that the name is left as it was, not emptied.
        std::string name = "그대로";
        EXPECT_FALSE(AddAsContact(nullptr, book_, store_, "01055556666", name));
        EXPECT_EQ(name, "그대로");
        EXPECT_EQ(book_.PersonList.size(), 4u);
        EXPECT_EQ(fakes::fileBytes("vask/person.dat"), before_);
    }
}

// True from AddAsContact means here that the editor was confirmed, not that a person was stored;
// the caller learns that from the empty name.
TEST_F(AddAsContactTest, AnotherPersonsNumberIsRefusedAndNothingStored)
{
    QWidget owner;
    // The box takes its caption from the title of the owner window, which is checked below.
    owner.setWindowTitle(QString::fromUtf8("문자 보내기"));
    onEditor([](TFrmAddName *editor) {
        cells(editor)->SetCells(NameColName, 1, "이순신");
        // Kim's number is stored as a mobile and without dashes, 01022223333; the clash is found
        // all the same from another column and with dashes.
        cells(editor)->SetCells(NameColPhone1, 1, "010-2222-3333"); // Kim's mobile
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        child<QPushButton>(*editor, "BtnOk")->click();
    });
    std::string name;
    EXPECT_TRUE(AddAsContact(&owner, book_, store_, "01055556666", name)) << "the editor was confirmed";
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "'010-2222-3333' 전화번호는 이미 존재합니다.");
    EXPECT_EQ(MessageBox::shown()[0].caption, "문자 보내기");
    EXPECT_EQ(name, "");
    EXPECT_EQ(book_.PersonList.size(), 4u);
    EXPECT_EQ(fakes::fileBytes("vask/person.dat"), before_);
    EXPECT_FALSE(QFile::exists("vask/gr00003.dat"));
}

// The number is given with dashes and still finds me00005, stored as 01077778888. The record keeps
// its id, registration date and groups and gains a name, so the book stays at four persons.
TEST_F(AddAsContactTest, ThePersonWhoHoldsTheNumberWithoutANameIsCompletedInPlace)
{
    onEditor([](TFrmAddName *editor) {
        EXPECT_EQ(cells(editor)->CellText(NameColMobile, 1), "010-7777-8888");
        EXPECT_EQ(cells(editor)->CellText(NameColGroups, 1), "친구") << "the person's own groups";
        EXPECT_EQ(child<QLineEdit>(*editor, "EdAddress")->text().toStdString(), "부산");
        cells(editor)->SetCells(NameColName, 1, "장보고");
        child<QPushButton>(*editor, "BtnOk")->click();
    });
    std::string name;
    ASSERT_TRUE(AddAsContact(nullptr, book_, store_, "010-7777-8888", name));
    EXPECT_EQ(name, "장보고");
    EXPECT_TRUE(MessageBox::shown().empty()) << "the person's own number is no clash";
    const AddressBook files = reloaded(store_.Settings);
    ASSERT_EQ(files.PersonList.size(), 4u) << "no new person";
    const TPersonRec &p = *files.PersonList.back();
    EXPECT_EQ(p.Id, "me00005");
    EXPECT_EQ(p.Name, "장보고");
    EXPECT_EQ(p.RegDate, 45309);
    EXPECT_EQ(p.PosX, 990000) << "an address the map does not know keeps its position";
    EXPECT_EQ(ReadMemberFile("vask/gr00001.dat"), (std::vector<std::string>{"me00002", "me00005"}));
}

// Unlike a clash, a failed save makes AddAsContact return false. The new person must not stay in
// memory either, or the book would hold more than the file.
TEST_F(AddAsContactTest, ABookThatCannotBeSavedIsSaidAndNoNameComesBack)
{
    onEditor([](TFrmAddName *editor) {
        cells(editor)->SetCells(NameColName, 1, "이순신");
        // The box comes after OK, when the book is written, so its answer has to be ready before
        // the click.
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        child<QPushButton>(*editor, "BtnOk")->click();
    });
    RefusingOps refusing;
    std::string name;
    EXPECT_FALSE(AddAsContact(nullptr, book_, store_, "01055556666", name, {}, refusing));
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    // rfind with position 0 tests only how the text begins, so the rest of the message is left
    // open.
    EXPECT_EQ(MessageBox::shown()[0].text.rfind("주소록 파일을 쓸 수 없습니다", 0), 0u);
    EXPECT_EQ(name, "");
    EXPECT_EQ(book_.PersonList.size(), 4u);
    EXPECT_EQ(fakes::fileBytes("vask/person.dat"), before_);
}
