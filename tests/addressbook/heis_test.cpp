#include "addressbook/heis.h"

#include "addressbook/barchart.h"
#include "controls/HyperGrid.h"
#include "controls/StatusBar.h"
#include "platform/datetime.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "fakes/find_child.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <memory>
#include <set>

using fakes::child;

namespace {

double at(int day, int hour, int minute) { return *dt::encode({2024, 1, day, hour, minute, 0, 0}); }
// January 2024: the 15th is a Monday.
constexpr int Mon = 15, Tue = 16, Wed = 17, Thu = 18, Fri = 19, Sat = 20, Sun = 21;

std::string syllables(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "가";
    return s;
}

std::unique_ptr<TPersonRec> person(const char *id, const char *name, const char *mobile, const char *phone1 = "",
                                   const char *fax = "")
{
    auto p = std::make_unique<TPersonRec>();
    p->Id = id;
    p->Name = name;
    p->Mobile = mobile;
    p->Phone1 = phone1;
    p->Fax = fax;
    return p;
}

// The owner, 홍길동 and Kim.
AddressBook twoPeople()
{
    AddressBook book;
    book.PersonList.push_back(person("me00000", "나", "01099998888", "0212345678"));
    book.PersonList.push_back(person("me00002", "홍길동", "01012345678", "0311234567", "0212349999"));
    book.PersonList.push_back(person("me00003", "Kim", "01022223333"));
    return book;
}

// The history of the two people, folder by folder, in the order of each index. 홍길동 has three sent
// messages (two on Monday at 09:00 and 11:00, one on Wednesday at 10:00) and two calls made; Kim has
// two received messages around midnight (Sunday's written first), one sent on Friday and two calls
// received on Tuesday morning. "callin" holds nothing of 홍길동's, "smsin" nothing of his either.
std::map<std::string, std::vector<HistoryEntry>> twoPeopleHistory()
{
    return {
        {"smsout",
         {{"01012345678", at(Mon, 9, 0), syllables(41)},
          {"01012345678", at(Mon, 11, 0), "둘째 문자"},
          {"010-2222-3333", at(Fri, 18, 30), "금요일 저녁"},
          {"01012345678", at(Wed, 10, 0), "셋째 문자"}}},
        {"smsin", {{"01022223333", at(Sun, 0, 10), "일요일 자정"}, {"01022223333", at(Sat, 23, 50), "토요일 밤"}}},
        {"callin", {{"01022223333", at(Tue, 7, 15), ""}, {"01022223333", at(Tue, 7, 45), ""}}},
        {"callout", {{"01012345678", at(Tue, 13, 0), ""}, {"0311234567", at(Thu, 14, 0), ""}}},
    };
}

// A reader over the folders; it notes the folders asked for.
HistoryReader readerOf(std::map<std::string, std::vector<HistoryEntry>> folders, std::vector<std::string> *asked = nullptr)
{
    return [folders = std::move(folders), asked](const std::string &folder) {
        if (asked) asked->push_back(folder);
        const auto it = folders.find(folder);
        return it == folders.end() ? std::vector<HistoryEntry>{} : it->second;
    };
}

RecordList<THistoryItem> itemsAt(std::initializer_list<double> times)
{
    RecordList<THistoryItem> items;
    for (double t : times) {
        auto item = std::make_unique<THistoryItem>();
        item->Time = t;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<int> seriesValues(const BarSeries *series)
{
    std::vector<int> values;
    for (const QPointF &p : series->Points()) values.push_back(int(p.y()));
    return values;
}

std::vector<int> seriesXs(const BarSeries *series)
{
    std::vector<int> xs;
    for (const QPointF &p : series->Points()) xs.push_back(int(p.x()));
    return xs;
}

std::vector<std::string> column(const THyperGrid *grid, int col)
{
    std::vector<std::string> cells;
    for (int row = 1; row < grid->RowCount(); ++row) cells.push_back(grid->CellText(col, row));
    return cells;
}

class ContactStatistics : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE)); }
    void TearDown() override { resources::closeBundle(); }

    std::unique_ptr<TFrmGraph> open(const AddressBook &book, HistoryReader reader)
    {
        auto window = std::make_unique<TFrmGraph>(book, std::move(reader));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Chooses the chart mode as the user does.
    static void chooseMode(TFrmGraph &window, int index)
    {
        auto *sort = child<QComboBox>(window, "CbSort");
        sort->setCurrentIndex(index);
        emit sort->activated(index);
    }
};

} // namespace

TEST_F(ContactStatistics, OffersEveryNamedPersonButTheOwnerByName)
{
    AddressBook book;
    book.PersonList.push_back(person("me00000", "주인장", "01099998888")); // the owner, renamed
    book.PersonList.push_back(person("me00002", "홍길동", "01012345678"));
    book.PersonList.push_back(person("me00003", "Lee", "01022223333"));
    book.PersonList.push_back(person("me00004", "", "01033334444"));
    book.PersonList.push_back(person("me00005", "나", "01044445555")); // someone else called "나"
    book.PersonList.push_back(person("me00006", "kim", "01055556666"));
    const std::vector<std::string> expected = {"kim", "Lee", "나", "홍길동"};

    std::vector<std::string> names, ids;
    for (const TGraphPerson &p : GraphPersons(book.PersonList)) {
        names.push_back(p.Name.str());
        ids.push_back(p.Id.str());
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ids, (std::vector<std::string>{"me00006", "me00003", "me00005", "me00002"}));

    std::vector<std::string> asked;
    auto window = open(book, readerOf({}, &asked));
    auto *persons = child<QComboBox>(*window, "CbPerson");
    std::vector<std::string> items;
    for (int i = 0; i < persons->count(); ++i) items.push_back(text::us(persons->itemText(i)));
    EXPECT_EQ(items, expected);
    EXPECT_EQ(persons->currentIndex(), -1);

    // An id of nobody offered shows nothing and reads nothing.
    window->SelectPerson("me09999");
    window->SelectPerson("me00000");
    EXPECT_EQ(persons->currentIndex(), -1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(child<THyperGrid>(*window, "HygSent")->CellText(0, 1), "");

    window->SelectPerson("me00005");
    EXPECT_EQ(text::us(persons->currentText()), "나");
    EXPECT_EQ(asked, (std::vector<std::string>{"smsin", "smsout", "callin", "callout"}));
}

TEST_F(ContactStatistics, AnEntryIsThePersonsWhenItsWholeNumberIsOneOfTheirs)
{
    TGraphPerson hong;
    hong.Mobile = "01012345678";
    hong.Phone1 = "0311234567";
    hong.Fax = "0212349999"; // Phone2 stays empty
    const struct {
        const char *number;
        bool matches;
    } cases[] = {
        {"01012345678", true},  {"010-1234-5678", true}, {"0311234567", true}, {"02-1234-9999", true},
        {"0101234567", false},  // a prefix of the mobile number
        {"010123456789", false}, {"8201012345678", false}, // longer numbers holding it
        {"", false},            {"비공개", false},       // no digits: nobody's, not the empty Phone2's
    };
    std::vector<HistoryEntry> entries;
    for (const auto &c : cases) entries.push_back({c.number, at(Mon, 9, 0), c.number});
    std::set<std::string> taken;
    for (const auto &item : PersonHistory(entries, hong)) taken.insert(item->Text.str());
    for (const auto &c : cases) EXPECT_EQ(taken.count(c.number) == 1, c.matches) << c.number;

    // A person whose number is a prefix of another's gets none of the other's entries.
    TGraphPerson shorter;
    shorter.Mobile = "0101234567";
    EXPECT_EQ(PersonHistory({{"01012345678", at(Mon, 9, 0), "x"}}, shorter).size(), 0u);

    // The item keeps the number as written and the first 80 bytes of the text, whole syllables only.
    const auto items = PersonHistory({{"010-1234-5678", at(Mon, 9, 0), syllables(41)}}, hong);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Phone, "010-1234-5678");
    EXPECT_EQ(items[0]->Text, syllables(40));
}

TEST_F(ContactStatistics, CountsWeekdaysAndAveragesTheTimeOfDayOnTheClock)
{
    const struct {
        const char *what;
        std::initializer_list<double> times;
        WeekdayCounts counts;
        const char *mean; // "ampm hh:nn"
    } cases[] = {
        {"Monday 09:00 and 11:00, Wednesday 10:00", {at(Mon, 9, 0), at(Mon, 11, 0), at(Wed, 10, 0)},
         {0, 2, 0, 1, 0, 0, 0, 0}, "오전 10:00"},
        {"across midnight", {at(Sat, 23, 50), at(Sun, 0, 10)}, {0, 0, 0, 0, 0, 0, 1, 1}, "오전 12:00"},
        {"just before midnight", {at(Sun, 23, 40), at(Mon, 23, 50), at(Tue, 0, 30)},
         {0, 1, 1, 0, 0, 0, 0, 1}, "오전 12:00"},
        {"afternoon", {at(Tue, 13, 0), at(Thu, 14, 0)}, {0, 0, 1, 0, 1, 0, 0, 0}, "오후 01:30"},
        {"opposite times: their plain mean", {at(Fri, 6, 0), at(Fri, 18, 0)}, {0, 0, 0, 0, 0, 2, 0, 0}, "오후 12:00"},
        {"one item", {at(Sun, 7, 5)}, {0, 0, 0, 0, 0, 0, 0, 1}, "오전 07:05"},
        {"none", {}, {0, 0, 0, 0, 0, 0, 0, 0}, "오전 12:00"},
    };
    for (const auto &c : cases) {
        const auto items = itemsAt(c.times);
        EXPECT_EQ(CountByWeekday(items), c.counts) << c.what;
        EXPECT_EQ(dt::formatDateTime("ampm hh:nn", MeanTimeOfDay(items)), c.mean) << c.what;
    }
    EXPECT_EQ(MeanTimeOfDay({}), 0);
    // 23:40, 23:50, 00:30 lie 20 and 10 minutes before and 30 minutes after midnight: 00:00 exactly.
    EXPECT_EQ(MeanTimeOfDay(itemsAt({at(Sun, 23, 40), at(Mon, 23, 50), at(Tue, 0, 30)})), 0);
    EXPECT_EQ(dt::formatDateTime("hh:nn:ss", MeanTimeOfDay(itemsAt({at(Mon, 23, 0), at(Tue, 1, 0), at(Tue, 3, 0)}))),
              "01:00:00");
    // Times are days since 1899-12-30 whatever the date: days before it too.
    EXPECT_EQ(IsoWeekday(*dt::encode({1899, 12, 25, 18, 0, 0, 0})), 1);
    EXPECT_EQ(dt::formatDateTime("hh:nn", MeanTimeOfDay(itemsAt({*dt::encode({1899, 12, 25, 18, 0, 0, 0})}))), "18:00");
}

TEST_F(ContactStatistics, TwoPeopleShowTheirCountsMeansAndListsInBothModes)
{
    const AddressBook book = twoPeople();
    auto window = open(book, readerOf(twoPeopleHistory()));
    auto *graph = child<BarChart>(*window, "Graph");
    auto *status = child<TStatusBar>(*window, "StatusBar");
    auto *received = child<THyperGrid>(*window, "HygReceived");
    auto *sent = child<THyperGrid>(*window, "HygSent");
    ASSERT_EQ(graph->SeriesCount(), 2);
    EXPECT_EQ(graph->Series(0)->objectName(), QStringLiteral("BarSeries1"));
    EXPECT_EQ(graph->Series(1)->objectName(), QStringLiteral("BarSeries2"));

    const struct {
        const char *id;
        int mode;
        const char *axis, *panel0, *panel1, *panel2;
        std::vector<int> in, out; // Monday .. Sunday
    } cases[] = {
        {"me00002", 0, "문자 ", "문자평균", "받은문자: 없음", "보낸문자: 오전 10:00", {0, 0, 0, 0, 0, 0, 0}, {2, 0, 1, 0, 0, 0, 0}},
        {"me00002", 1, "통화 ", "통화평균", "받은전화: 없음", "내가 건 전화: 오후 01:30", {0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 0, 0}},
        {"me00003", 0, "문자 ", "문자평균", "받은문자: 오전 12:00", "보낸문자: 오후 06:30", {0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 0, 0}},
        {"me00003", 1, "통화 ", "통화평균", "받은전화: 오전 07:30", "전화시도: 없음", {0, 2, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.id) + " mode " + std::to_string(c.mode);
        window->SelectPerson(c.id);
        EXPECT_EQ(child<QComboBox>(*window, "CbSort")->currentIndex(), 0) << what << ": a person change shows messages";
        if (c.mode != 0) chooseMode(*window, c.mode);
        EXPECT_EQ(text::us(graph->LeftAxisTitle()), c.axis) << what;
        EXPECT_EQ(text::us(status->PanelText(0)), c.panel0) << what;
        EXPECT_EQ(text::us(status->PanelText(1)), c.panel1) << what;
        EXPECT_EQ(text::us(status->PanelText(2)), c.panel2) << what;
        EXPECT_EQ(seriesValues(graph->Series(0)), c.in) << what;
        EXPECT_EQ(seriesValues(graph->Series(1)), c.out) << what;
        EXPECT_EQ(seriesXs(graph->Series(0)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << what;
        // The series keep their titles in both modes; the axis is labelled by point from Monday.
        EXPECT_EQ(text::us(graph->Series(0)->Title()), "받은 문자") << what;
        EXPECT_EQ(text::us(graph->Series(1)->Title()), "보낸 문자") << what;
        EXPECT_EQ(text::us(graph->BottomAxisTitle()), "요일");
    }
    std::vector<std::string> labels;
    for (int i = 0; i < 7; ++i) labels.push_back(text::us(graph->AxisLabel(i)));
    EXPECT_EQ(labels, (std::vector<std::string>{"월", "화", "수", "목", "금", "토", "일"}));

    // The lists: 홍길동's three sent messages in the order written, none received.
    window->SelectPerson("me00002");
    EXPECT_EQ(received->RowCount(), 2);
    EXPECT_EQ(column(received, 0), (std::vector<std::string>{""}));
    EXPECT_EQ(column(sent, 0), (std::vector<std::string>{"010-1234-5678", "010-1234-5678", "010-1234-5678"}));
    EXPECT_EQ(column(sent, 1), (std::vector<std::string>{"2024.01.15 09:00:00", "2024.01.15 11:00:00", "2024.01.17 10:00:00"}));
    EXPECT_EQ(column(sent, 2), (std::vector<std::string>{syllables(40), "둘째 문자", "셋째 문자"}));
    EXPECT_EQ(text::us(sent->Cells(1, 0)), "보낸시각");
    EXPECT_EQ(text::us(received->Cells(1, 0)), "받은시각");

    // Kim after him: his rows are gone, the numbers as written are formatted.
    window->SelectPerson("me00003");
    EXPECT_EQ(column(sent, 0), (std::vector<std::string>{"010-2222-3333"}));
    EXPECT_EQ(column(received, 1), (std::vector<std::string>{"2024.01.21 00:10:00", "2024.01.20 23:50:00"}));
}

TEST_F(ContactStatistics, TheTimeTitleSortsUpThenDownAndTheOtherTitlesDoNot)
{
    const AddressBook book = twoPeople();
    auto window = open(book, readerOf(twoPeopleHistory()));
    window->SelectPerson("me00003");
    auto *received = child<THyperGrid>(*window, "HygReceived");
    const std::vector<std::string> written = {"일요일 자정", "토요일 밤"};
    const std::vector<std::string> upward = {"토요일 밤", "일요일 자정"};
    const auto clickTitle = [&](int col) {
        QHeaderView *header = received->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + 5, header->height() / 2));
    };
    clickTitle(0);
    clickTitle(2);
    EXPECT_EQ(column(received, 2), written);
    clickTitle(1);
    EXPECT_EQ(column(received, 2), upward);
    clickTitle(1);
    EXPECT_EQ(column(received, 2), written);
    clickTitle(1);
    EXPECT_EQ(column(received, 2), upward);

    // A person change starts upward again, and the taken message is the one on the row shown.
    window->SelectPerson("me00002");
    window->SelectPerson("me00003");
    clickTitle(1);
    EXPECT_EQ(column(received, 2), upward);
    ASSERT_TRUE(received->SetRow(2));
    child<QPushButton>(*window, "BtnCopy")->click();
    EXPECT_EQ(window->result(), ModalResultYes);
    EXPECT_EQ(window->Text(), "일요일 자정");
}

TEST_F(ContactStatistics, TakingAMessageReturnsThePersonTheNumberAndTheText)
{
    const AddressBook book = twoPeople();
    {
        auto window = open(book, readerOf(twoPeopleHistory()));
        EXPECT_EQ(window->Name(), "");
        window->SelectPerson("me00002");
        // Nothing received: 복사(&C) leaves the window open.
        child<QPushButton>(*window, "BtnCopy")->click();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Name(), "");
        auto *sent = child<THyperGrid>(*window, "HygSent");
        ASSERT_TRUE(sent->SetRow(2));
        auto *copy = child<QPushButton>(*window, "BtnSentCopy");
        EXPECT_EQ(text::us(copy->text()), "복사(&P)");
        copy->click();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), ModalResultYes);
        EXPECT_EQ(window->Name(), "홍길동");
        EXPECT_EQ(window->Phone(), "01012345678");
        EXPECT_EQ(window->Text(), "둘째 문자");
    }
    {
        // A double click on a sent row takes it; the number comes back as written.
        auto window = open(book, readerOf(twoPeopleHistory()));
        window->SelectPerson("me00003");
        auto *sent = child<THyperGrid>(*window, "HygSent");
        const QRect cell = sent->visualRect(sent->model()->index(0, 2));
        // As a mouse gives it: a click, then the second press of the double click.
        QTest::mouseClick(sent->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(sent->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseRelease(sent->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(window->result(), ModalResultYes);
        EXPECT_EQ(window->Name(), "Kim");
        EXPECT_EQ(window->Phone(), "010-2222-3333");
        EXPECT_EQ(window->Text(), "금요일 저녁");
    }
    {
        // 확인, the close button and Esc end without a result.
        for (const char *button : {"BtnOk", "BtnClose", "Esc"}) {
            auto window = open(book, readerOf(twoPeopleHistory()));
            window->SelectPerson("me00002");
            if (std::string(button) == "Esc") {
                QTest::keyClick(child<QWidget>(*window, "HygSent"), Qt::Key_Escape);
            } else {
                QTest::mouseClick(child<QWidget>(*window, button), Qt::LeftButton, {}, QPoint(3, 3));
            }
            EXPECT_FALSE(window->isVisible()) << button;
            EXPECT_EQ(window->result(), QDialog::Rejected) << button;
            EXPECT_EQ(window->Name(), "") << button;
        }
    }
}

TEST_F(ContactStatistics, TheWindowKeepsItsControlsInPlaceWhenResizedAndMaximisesFromItsCaption)
{
    const AddressBook book = twoPeople();
    auto window = open(book, readerOf(twoPeopleHistory()));
    EXPECT_EQ(window->objectName(), QStringLiteral("TFrmGraph"));
    EXPECT_EQ(text::us(window->windowTitle()), "그(녀)는");
    EXPECT_EQ(window->size(), QSize(987, 546));
    auto *ok = child<QPushButton>(*window, "BtnOk");
    EXPECT_EQ(text::us(ok->text()), "확인");
    EXPECT_EQ(text::us(ok->toolTip()), "완료");
    EXPECT_FALSE(ok->autoDefault()) << "Enter does not close the window";
    auto *status = child<TStatusBar>(*window, "StatusBar");
    EXPECT_EQ(status->PanelCount(), 3);
    EXPECT_EQ(status->PanelWidth(0), 60);
    EXPECT_EQ(status->PanelWidth(1), 132);

    window->resize(1200, 700);
    EXPECT_EQ(ok->x() + ok->width() / 2, 600);
    EXPECT_EQ(child<QWidget>(*window, "BtnClose")->x(), 1200 - 21);
    EXPECT_EQ(child<QWidget>(*window, "BtnResize")->x(), 1200 - 34);
    EXPECT_EQ(child<QWidget>(*window, "BtnMini")->x(), 1200 - 47);
    auto *graph = child<QWidget>(*window, "Graph");
    const QRect chart(graph->mapTo(window.get(), QPoint(0, 0)), graph->size());
    EXPECT_EQ(chart.right(), 1200 - 11) << "the chart takes the width the lists leave";
    EXPECT_LT(chart.bottom(), ok->y());
    auto *sent = child<THyperGrid>(*window, "HygSent");
    EXPECT_EQ(sent->ColWidths(2), 183);

    // A double click on the caption maximises, and again gives the size back.
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(text::us(child<QWidget>(*window, "BtnResize")->toolTip()), "원래 화면크기로");
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_FALSE(window->isMaximized());
    // Below the caption band nothing happens.
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, QPoint(600, 30));
    EXPECT_FALSE(window->isMaximized());
}

TEST_F(ContactStatistics, TheListsColumnsFillTheListsWithAndWithoutAScrollBar)
{
    const AddressBook book = twoPeople();
    auto history = twoPeopleHistory();
    // Kim: two received messages (no scroll bar), twelve sent ones (one).
    for (int i = 0; i < 12; ++i) history["smsout"].push_back({"01022223333", at(Mon, 8, i), "알림 " + std::to_string(i)});
    auto window = open(book, readerOf(history));
    window->SelectPerson("me00003");
    QCoreApplication::processEvents();
    const struct {
        const char *grid;
        bool scrolls;
    } cases[] = {{"HygReceived", false}, {"HygSent", true}};
    for (const auto &c : cases) {
        auto *grid = child<THyperGrid>(*window, c.grid);
        ASSERT_EQ(grid->verticalScrollBar()->isVisible(), c.scrolls) << c.grid;
        const int columns = grid->ColWidths(0) + grid->ColWidths(1) + grid->ColWidths(2);
        EXPECT_EQ(columns, grid->viewport()->width()) << c.grid << ": the titles end at the list's right edge";
        EXPECT_EQ(grid->horizontalScrollBar()->isVisible(), false) << c.grid;
    }
}

namespace {

// A bar read from the picture: the columns it spans and its height above the common bottom.
struct Bar {
    int left = 0, right = 0, height = 0;
    double centre() const { return (left + right) / 2.0; }
};

// The bars of one colour standing on the lowest line any of them reaches (the legend's swatch
// stands higher and is left out), left to right.
std::vector<Bar> barsOf(const QImage &image, const QColor &colour)
{
    struct Run {
        int x, top, bottom;
    };
    std::vector<Run> runs;
    int lowest = -1;
    for (int x = 0; x < image.width(); ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour.rgb() & 0xFFFFFF)) continue;
            if (top < 0) top = y;
            bottom = y;
        }
        if (top < 0) continue;
        runs.push_back({x, top, bottom});
        lowest = std::max(lowest, bottom);
    }
    std::vector<Bar> bars;
    for (const Run &r : runs) {
        if (r.bottom != lowest) continue;
        if (!bars.empty() && bars.back().right == r.x - 1) {
            bars.back().right = r.x;
            bars.back().height = std::max(bars.back().height, r.bottom - r.top + 1);
        } else {
            bars.push_back({r.x, r.x, r.bottom - r.top + 1});
        }
    }
    return bars;
}

} // namespace

TEST_F(ContactStatistics, TheChartsBarsStandInTheirDaysWithHeightsInProportion)
{
    // Received 1, 2, 3 on Monday to Wednesday and 4 on Sunday; sent 2 on Monday and 4 on Sunday.
    AddressBook book;
    book.PersonList.push_back(person("me00002", "홍길동", "01012345678"));
    std::vector<HistoryEntry> in, out;
    const std::pair<int, int> received[] = {{Mon, 1}, {Tue, 2}, {Wed, 3}, {Sun, 4}};
    for (auto [day, n] : received)
        for (int i = 0; i < n; ++i) in.push_back({"01012345678", at(day, 9 + i, 0), ""});
    for (auto [day, n] : {std::pair{Mon, 2}, {Sun, 4}})
        for (int i = 0; i < n; ++i) out.push_back({"01012345678", at(day, 9 + i, 0), ""});
    auto window = open(book, readerOf({{"smsin", in}, {"smsout", out}}));
    window->SelectPerson("me00002");

    auto *graph = child<BarChart>(*window, "Graph");
    const QImage image = graph->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QRect plot = graph->PlotRect();
    const std::vector<Bar> ins = barsOf(image, graph->Series(0)->Color());
    const std::vector<Bar> outs = barsOf(image, graph->Series(1)->Color());
    ASSERT_EQ(ins.size(), 4u);
    ASSERT_EQ(outs.size(), 2u);

    // Each bar's outline is one pixel darker than its body; the body counts here, so the tallest bar
    // (4, the top of the axis) is the plot's height less its outline.
    EXPECT_EQ(graph->AxisMaximum(), 4);
    const int full = plot.height() - 2;
    const int inCounts[] = {1, 2, 3, 4}, outCounts[] = {2, 4};
    for (std::size_t i = 0; i < ins.size(); ++i)
        EXPECT_NEAR(ins[i].height + 2, (full + 2) * inCounts[i] / 4.0, 1.0) << "received bar " << i;
    for (std::size_t i = 0; i < outs.size(); ++i)
        EXPECT_NEAR(outs[i].height + 2, (full + 2) * outCounts[i] / 4.0, 1.0) << "sent bar " << i;
    EXPECT_EQ(ins[3].height, full);

    // The days: seven equal slots from Monday; each bar in its day's slot, received left of sent.
    const double slot = plot.width() / 7.0;
    const auto slotOf = [&](const Bar &b) { return int((b.centre() - plot.left()) / slot); };
    EXPECT_EQ(slotOf(ins[0]), 0);
    EXPECT_EQ(slotOf(ins[1]), 1);
    EXPECT_EQ(slotOf(ins[2]), 2);
    EXPECT_EQ(slotOf(ins[3]), 6);
    EXPECT_EQ(slotOf(outs[0]), 0);
    EXPECT_EQ(slotOf(outs[1]), 6);
    EXPECT_LT(ins[0].right, outs[0].left);
    EXPECT_LT(ins[3].right, outs[1].left);
    EXPECT_NEAR(ins[1].centre() - ins[0].centre(), slot, 1.5);
    EXPECT_NEAR(ins[3].centre() - ins[0].centre(), 6 * slot, 1.5);

    // Call mode: nobody called, no pixel of either colour on the plot.
    chooseMode(*window, 1);
    const QImage empty = graph->grab().toImage();
    int coloured = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            for (int k = 0; k < 2; ++k)
                coloured += (empty.pixel(x, y) & 0xFFFFFF) == (graph->Series(k)->Color().rgb() & 0xFFFFFF);
    EXPECT_EQ(coloured, 0);
    EXPECT_EQ(graph->AxisMaximum(), 1);
}
