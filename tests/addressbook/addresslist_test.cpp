/*
 * Checks what the address list shows: the rows picked by tab, search text or group file, their
 * sort order, and the texts and links made from one person. The filter and sort tests build a book
 * in memory and compare rows in order, so a wrong order fails like a wrong choice. Rows are plain
 * pointers to the book's records, so the book must outlive them. Tests that read group files
 * create a TempHome before writing under vask.
 */
#include "addressbook/addresslist.h"

#include "platform/text.h"
#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fstream>

namespace {

std::unique_ptr<TPersonRec> person(const std::string &id, const std::string &name)
{
    auto p = std::make_unique<TPersonRec>();
    p->Id = id;
    p->Name = name;
    return p;
}

// The fixture book's persons followed by names of every kind the list must place.
RecordList<TPersonRec> mixedBook()
{
    RecordList<TPersonRec> list;
    // Ids count up with the position: 나 is me00000, 홍길동 me00001, 가람 me00003. The group filter test
    // relies on these numbers, so a name inserted earlier would shift them.
    int n = 0;
    for (const char *name : {"나", "홍길동", "Kim", "가람", "까치", "나래", "똠방", "라면", "하나", "오김수", "alice", "Bob",
                             "1004", "金九"}) {
        // Two letters, five digits and the closing zero fill the eight bytes exactly.
        char id[8];
        std::snprintf(id, sizeof id, "me%05d", n++);
        list.push_back(person(id, name));
    }
    return list;
}

std::vector<std::string> names(const std::vector<TPersonRec *> &rows)
{
    std::vector<std::string> v;
    for (const auto *p : rows) v.push_back(p->Name.str());
    return v;
}

TEST(AddressList, IndexTabsPlaceNamesByInitialConsonant)
{
    const auto book = mixedBook();
    // 까치 with its doubled consonant shares tab 1 with 가람, and digits and Han characters go to
    // LatinTab. Within a tab the book's order stays, so 홍길동 comes before 하나.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {1, {"가람", "까치"}},
        {2, {"나", "나래"}},
        {3, {"똠방"}},
        {4, {"라면"}},
        {8, {"오김수"}},
        {14, {"홍길동", "하나"}},
        {LatinTab, {"Kim", "alice", "Bob", "1004", "金九"}},
        {AllTab, {"나", "홍길동", "Kim", "가람", "까치", "나래", "똠방", "라면", "하나", "오김수", "alice", "Bob", "1004", "金九"}},
    };
    for (const auto &[tab, expected] : cases)
        EXPECT_EQ(names(ShownPersons(book, {}, "", "", tab)), expected) << "tab " << tab;
    // A search ignores the tab.
    EXPECT_EQ(names(ShownPersons(book, {}, SearchFilter, "나", 1)), (std::vector<std::string>{"나", "나래", "하나"}));
}

TEST(AddressList, SearchMatchesWholeCharacters)
{
    const auto book = mixedBook();
    // The search respects case, so "kim" misses Kim, and an empty search text finds nobody instead
    // of everybody. Matching CP949 bytes could report a syllable made of the halves of two
    // neighbours.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"김", {"오김수"}}, {"kim", {}}, {"", {}}, {"윤", {}}, {"길동", {"홍길동"}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(names(ShownPersons(book, {}, SearchFilter, text, AllTab)), expected) << text;
    // A suggestion may hold the text anywhere in the name, as 하나 does.
    EXPECT_EQ(SearchSuggestions(book, "나"), (std::vector<std::string>{"나", "나래", "하나"}));
    EXPECT_TRUE(SearchSuggestions(book, "").empty());
}

TEST(AddressList, NameOrderIsKoreanAlphabetical)
{
    auto book = mixedBook();
    book.pop_back(); // 金九 has no agreed place among the syllables
    std::vector<TPersonRec *> rows;
    for (const auto &p : book) rows.push_back(p.get());
    SortPersons(rows, ColName, 1);
    // Digits come first, then Latin names regardless of case (plain byte order would put Bob
    // before alice), then the syllables.
    const std::vector<std::string> ascending = {"1004", "alice", "Bob", "Kim", "가람", "까치", "나",
                                                "나래", "똠방", "라면", "오김수", "하나", "홍길동"};
    EXPECT_EQ(names(rows), ascending);
    SortPersons(rows, ColName, -1);
    EXPECT_EQ(names(rows), std::vector<std::string>(ascending.rbegin(), ascending.rend()));

    // Equal keys keep their order (a stable sort), and dates sort by value.
    RecordList<TPersonRec> same;
    for (const char *id : {"me00001", "me00002", "me00003"}) same.push_back(person(id, "Lee"));
    // As text "9000" would sort after "45000.5"; by value the order is 9000, 45000.25, 45000.5.
    same[0]->RegDate = 45000.5;
    same[1]->RegDate = 9000;
    same[2]->RegDate = 45000.25;
    std::vector<TPersonRec *> sameRows = {same[0].get(), same[1].get(), same[2].get()};
    // A descending sort made by reversing an ascending one would turn these equal names around.
    SortPersons(sameRows, ColName, -1);
    EXPECT_EQ(sameRows, (std::vector<TPersonRec *>{same[0].get(), same[1].get(), same[2].get()}));
    SortPersons(sameRows, ColRegDate, 1);
    EXPECT_EQ(sameRows, (std::vector<TPersonRec *>{same[1].get(), same[2].get(), same[0].get()}));
    EXPECT_FALSE(IsSortColumn(ColMobile));
    EXPECT_TRUE(IsSortColumn(ColInfo));
}

TEST(AddressList, GroupFilterReadsTheWorkingCopy)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    QDir().mkpath("vask");
    const auto book = mixedBook();
    // The ids stand in reverse order and one in capitals: matching ignores case, and the rows
    // still follow the book.
    std::ofstream("vask/gr00001.~dat", std::ios::binary) << "me00003\r\nME00001\r\n";
    std::ofstream("vask/gr00002.dat", std::ios::binary) << "me00001\r\n"; // saved only
    EXPECT_EQ(names(ShownPersons(book, {}, "gr00001", "", AllTab)), (std::vector<std::string>{"홍길동", "가람"}));
    // Unlike a search, a group filter is narrowed further by the tab.
    EXPECT_EQ(names(ShownPersons(book, {}, "gr00001", "", 1)), std::vector<std::string>{"가람"});
    EXPECT_TRUE(ShownPersons(book, {}, "gr00002", "", AllTab).empty());
    EXPECT_TRUE(ShownPersons(book, {}, "gr../x", "", AllTab).empty());
}

TEST(AddressList, RowProfileAndLinks)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    QDir().mkpath("vask");
    std::ofstream("vask/gr00001.~dat", std::ios::binary) << "me00002\r\n";
    std::ofstream("vask/gr00002.~dat", std::ios::binary) << "me00002\r\n";
    RecordList<TGroupRec> groups;
    // No member file exists for gr00003, so 동창 must be absent from the profile.
    for (auto [id, name] : {std::pair{"gr00001", "친구"}, {"gr00003", "동창"}, {"gr00002", "회사"}}) {
        groups.push_back(std::make_unique<TGroupRec>());
        groups.back()->Id = id;
        groups.back()->Name = name;
    }
    const TPersonRec hong = ParsePersonLine(
        "me00002|홍길동|01012345678|0311234567||0212349999|경기 성남시 분당구 판교로 1|hong@example.com|45306.4375|친구|496036|1127540|과장|한빛상사|www.hong.kr");
    EXPECT_EQ(PersonCellText(hong, ColMobile), "010-1234-5678");
    EXPECT_EQ(PersonCellText(hong, ColPhone1), "031-123-4567");
    EXPECT_EQ(PersonCellText(hong, ColPhone2), "");
    EXPECT_EQ(PersonCellText(hong, ColFax), "02-1234-9999");
    // Day 45306 counted from 1899-12-30 is 2024-01-15, and 0.4375 of 24 hours is 10:30.
    EXPECT_EQ(PersonCellText(hong, ColRegDate), "2024.01.15 10:30");
    EXPECT_EQ(PersonCellText(hong, ColHomepage), "");
    // The empty second phone leaves no gap in the number list, and the fax number joins it.
    EXPECT_EQ(ProfileLines(hong, groups, {}),
              (std::vector<std::string>{"그룹: 친구, 회사", "이름: 홍길동 (등록일: 2024.01.15 10:30:00)",
                                        "핸드폰: 010-1234-5678, 전화번호: 031-123-4567, 02-1234-9999",
                                        "주소: 경기 성남시 분당구 판교로 1", "이메일: hong@example.com", "(s)He is: 친구"}));
    // In no member file, so the group line is dropped and the name line moves up to first.
    TPersonRec loner = hong;
    loner.Id = "me00009";
    EXPECT_EQ(ProfileLines(loner, groups, {}).front(), "이름: 홍길동 (등록일: 2024.01.15 10:30:00)");

    TSettings s;
    s.MyAddress = "서울 중구 세종대로 110";
    s.MyX = "516120";
    s.MyY = "1108333";
    EXPECT_TRUE(HasRoute(hong));
    EXPECT_EQ(RoutePath(s, hong),
              "/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=516120&sY=1108333&eX=496036&eY=1127540"
              "&sName=%ec%84%9c%ec%9a%b8%20%ec%a4%91%ea%b5%ac%20%ec%84%b8%ec%a2%85%eb%8c%80%eb%a1%9c%20110"
              "&eName=%ea%b2%bd%ea%b8%b0%20%ec%84%b1%eb%82%a8%ec%8b%9c%20%eb%b6%84%eb%8b%b9%ea%b5%ac%20%ed%8c%90%ea%b5%90%eb%a1%9c%201");
    TPersonRec owner = hong;
    owner.Id = OwnerId;
    EXPECT_FALSE(HasRoute(owner)) << "the owner never gets a route to itself";
    // A zero PosX alone rules out a route, although PosY is still set.
    TPersonRec noMap = hong;
    noMap.PosX = 0;
    EXPECT_FALSE(HasRoute(noMap));

    const std::vector<std::pair<std::string, std::string>> pages = {
        {"www.hong.kr", "http://www.hong.kr"},
        {"https://a.kr/x?y=1", "https://a.kr/x?y=1"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"/etc/passwd", ""},
        {"", ""},
    };
    for (const auto &[stored, opened] : pages) {
        TPersonRec p = hong;
        p.Homepage = stored;
        EXPECT_EQ(HomepageUrl(p).toString().toStdString(), opened) << stored;
    }
}

} // namespace
