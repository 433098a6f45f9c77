#include "addressbook/addname.h"

#include "addressbook/setgroup.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "fakes/fake_daum_local.h"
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

#include <fstream>

using fakes::child;

namespace {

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

// Runs `act` on the picker once it is open over the running dialog.
void onPicker(std::function<void(TFrmSetGroup *)> act)
{
    QTimer::singleShot(0, [act] {
        auto *picker = qobject_cast<TFrmSetGroup *>(QApplication::activeModalWidget());
        EXPECT_NE(picker, nullptr) << "the group picker is not open";
        if (picker) act(picker);
    });
}

// Types a text into a cell of the grid through its editor.
void typeCell(THyperGrid *grid, int col, int row, const QString &text)
{
    grid->setFocus();
    ASSERT_TRUE(grid->SetCurrentCell(col, row));
    grid->SetEditorMode(true);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    grid->SetEditorMode(false);
}

class ContactEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        MessageBox::reset();
        store_.Install.HostOverrides = {{"DaumLocal", geo_.baseUrl()}, {"DaumMap", "https://map.example"}};
        store_.Install.DaumLocalKey = geo_.apiKey();
        store_.Settings.MyAddress = "서울 중구 세종대로 110";
        store_.Settings.MyX = "516120";
        store_.Settings.MyY = "1108333";
        geo_.addAddress("대구 중구 동인동", "128.6", "35.87", "860000", "660000");
        groups_ = threeGroups();
    }
    void TearDown() override
    {
        EXPECT_EQ(MessageBox::shown().size(), expectedBoxes_) << "message boxes shown";
        MessageBox::reset();
        resources::closeBundle();
    }

    std::unique_ptr<TFrmAddName> open(const TPersonRec &p)
    {
        auto editor = std::make_unique<TFrmAddName>(store_);
        editor->SetUrlOpener([this](const QUrl &url) { urls_.push_back(url.toString().toStdString()); });
        editor->SetRouteOpener([this](const std::string &url) { routes_.push_back(url); });
        editor->LoadGroups(groups_, p.Id.str(), false);
        editor->ShowPerson(p);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        return editor;
    }
    std::string lastText() const { return MessageBox::shown().empty() ? "" : MessageBox::shown().back().text; }

    TempHome home_;
    FakeDaumLocal geo_;
    TDataStore store_;
    RecordList<TGroupRec> groups_;
    std::vector<std::string> urls_, routes_;
    std::size_t expectedBoxes_ = 0;
};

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
    const Case cases[] = {
        {"01012345678", "010-1234-5678", false}, {"0212345678", "0212345678", true},
        {"01012345", "01012345", true},          {"010123456", "010123456", true},
        {"010.5555.6666", "010-5555-6666", false},
    };
    for (const Case &c : cases) {
        MessageBox::reset();
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        typeCell(grid, NameColMobile, 1, QString::fromUtf8(c.typed));
        EXPECT_EQ(grid->CellText(NameColMobile, 1), c.shown) << c.typed;
        EXPECT_EQ(lastText() == "전화 번호 길이 오류입니다. 빠진 번호가 없는지 확인해주세요.", c.refused) << c.typed;
        if (c.refused) EXPECT_EQ(grid->Col(), NameColMobile) << c.typed;
    }
    MessageBox::reset();
    typeCell(grid, NameColPhone2, 1, "0277778888");
    EXPECT_EQ(grid->CellText(NameColPhone2, 1), "02-7777-8888");

    // OK while the mobile cell holds a refused number keeps the dialog open.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    typeCell(grid, NameColMobile, 1, "0212345678");
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    typeCell(grid, NameColTitle, 1, QString::fromUtf8("과장"));
    child<QPushButton>(*editor, "BtnOk")->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(MessageBox::shown().size(), 2u) << "refused when typed and again at OK";
    MessageBox::reset();
    typeCell(grid, NameColMobile, 1, "01055556666");
    child<QPushButton>(*editor, "BtnOk")->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(editor->CellValue(NameColMobile), "010-5555-6666");
    EXPECT_EQ(editor->CellValue(NameColTitle), "과장");
}

TEST_F(ContactEditorTest, GroupCellAndPicker)
{
    EXPECT_EQ(GroupCellText(groups_, {}), "그룹 미지정");
    EXPECT_EQ(GroupCellText(groups_, {"gr00002"}), "회사");
    EXPECT_EQ(GroupCellText(groups_, {"gr00003", "gr00001", "gr00002"}), "동창외");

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
        list->item(0)->setCheckState(Qt::Checked);
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    child<QToolButton>(*editor, "BtnGroups")->click();
    EXPECT_FALSE(editor->GroupsChanged());
    EXPECT_EQ(editor->ChosenIds(), (std::vector<std::string>{"gr00002", "gr00003"}));

    // Enter takes the ticks, in list order.
    onPicker([](TFrmSetGroup *picker) {
        auto *list = child<QListWidget>(*picker, "ChkGroup");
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
    std::vector<std::string> chosen = {"gr00001"};
    EXPECT_TRUE(SelectGroups(editor.get(), QPoint(40, 50), chosen, groups_));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ContactEditorTest, AddressMapAndHomepage)
{
    auto editor = open(hong());
    auto *address = child<QLineEdit>(*editor, "EdAddress");
    auto *map = child<QPushButton>(*editor, "BtnMap");

    address->clear();
    EXPECT_FALSE(map->isEnabled());
    address->insert(QString::fromUtf8("대구직할시 중구 동인동 1"));
    EXPECT_EQ(address->text().toStdString(), "대구 중구 동인동 1");
    EXPECT_TRUE(map->isEnabled());

    map->click();
    EXPECT_EQ(editor->MapX(), 860000);
    EXPECT_EQ(editor->MapY(), 660000);
    ASSERT_EQ(routes_.size(), 1u);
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
    EXPECT_EQ(routes_.size(), 1u);

    // The homepage opens as a web address only.
    auto *url = child<QLineEdit>(*editor, "EdUrl");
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
    expectedBoxes_ = MessageBox::shown().size();
}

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
    for (const Case &c : {Case{MessageBox::Button::Cancel, true, QDialog::Rejected},
                          Case{MessageBox::Button::No, false, QDialog::Rejected},
                          Case{MessageBox::Button::Yes, false, QDialog::Accepted}}) {
        MessageBox::reset();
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
    child<TEzBtn>(*editor, "BtnClose")->OnClick();
    EXPECT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_FALSE(editor->isVisible());
    expectedBoxes_ = 1;
}

TEST_F(ContactEditorTest, EnterMovesOnAndEndsInOk)
{
    auto editor = open(hong());
    editor->activateWindow();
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
    QTest::keyClick(child<QLineEdit>(*editor, "EdComment"), Qt::Key_Return);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
}

} // namespace
