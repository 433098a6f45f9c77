/*
 * Pins down the files of the sent history: the index call.dat, a message file and an optional
 * recipient list for an entry, and the sender numbers in sent.dat. Entries go in through
 * AddHistoryEntry, which hands out the id that SaveRecipientList then needs, and come back through
 * LoadHistoryIndex. The tests compare raw bytes as well as loaded items, so a change of the format
 * shows even when writer and reader still agree with each other. Each test works in a temporary
 * home folder of its own.
 */
#include "sms/senthistory.h"

#include "fakes/file_bytes.h"
#include "fakes/temp_home.h"
#include "platform/datetime.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QDir>

using fakes::fileBytes;
using fakes::writeBytes;

namespace {

// The literals here are UTF-8 but message files hold CP949, so expected bytes go through this.
std::string cp(const std::string &utf8) { return text::toCp949(utf8); }

// A time on 2 January 2024 as a day number with the time of day as its fraction: at(12, 0) is
// 45293.5. The dereference needs a valid time, as encode's result may be empty.
double at(int h, int n, int s = 0) { return *dt::encode({2024, 1, 2, h, n, s, 0}); }

// The two sends of a fresh history: a KT text with a line break to two numbers at 12:00, then one
// number at 12:34:56.
void writeTwoSends(const std::string &root)
{
    // An output of AddHistoryEntry; the recipient list has to be saved before the second call
    // overwrites it.
    std::string id;
    ASSERT_TRUE(AddHistoryEntry(root, SentHistoryFolder, "01011112222", "안녕\n하세요", at(12, 0), "", id));
    EXPECT_EQ(id, "ca00001");
    ASSERT_TRUE(SaveRecipientList(root, SentHistoryFolder, id, {"01011112222", "01033334444"}));
    ASSERT_TRUE(AddSenderNumber(root, "010-9999-8888"));
    ASSERT_TRUE(AddHistoryEntry(root, SentHistoryFolder, "01055556666", "둘째", at(12, 34, 56), "", id));
    EXPECT_EQ(id, "ca00002");
    ASSERT_TRUE(AddSenderNumber(root, "01099998888"));
}

} // namespace

TEST(SentHistoryFiles, WritesTheIndexMessageListAndSenderFilesByteForByte)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    const std::string root = home.path().toStdString();
    // The folder does not exist yet: the first entry creates it.
    writeTwoSends(root);
    // 12:34:56 is 45296 of 86400 seconds, or 0.52425925925..., which fifteen significant digits
    // round to .5242592593. The last field, Extra, is empty, so both lines end in a bar.
    EXPECT_EQ(fileBytes(home.file("smsout/call.dat")),
              "ca00001|0|01011112222|45293.5|\r\nca00002|0|01055556666|45293.5242592593|\r\n");
    // The LF of the text became CRLF, and one more CRLF closes the file.
    EXPECT_EQ(fileBytes(home.file("smsout/ca00001.dat")), cp("안녕\r\n하세요\r\n"));
    EXPECT_EQ(fileBytes(home.file("smsout/ca00001.lst")), "01011112222\r\n01033334444\r\n");
    // A list file exists only where SaveRecipientList was called; the single number of the second
    // entry stands in the index alone.
    EXPECT_EQ(fileBytes(home.file("smsout/ca00002.lst")), "<missing>");
    // The sender is kept as its digits, once, whichever way it was typed.
    EXPECT_EQ(fileBytes(home.file("sent.dat")), "01099998888\r\n");

    // Line breaks of the message file: "<br>" wins over LF; CRLF stays as it is.
    struct Case {
        std::string text, stored;
    } cases[] = {{"a<br>b\nc", "a\r\nb\nc\r\n"}, {"a\r\nb\nc", "a\r\nb\r\nc\r\n"}, {"", "\r\n"}};
    for (const Case &c : cases) {
        std::string id;
        ASSERT_TRUE(AddHistoryEntry(root, SentHistoryFolder, "010", c.text, at(13, 0), "", id));
        EXPECT_EQ(fileBytes(home.file("smsout/" + id + ".dat")), c.stored) << c.text;
    }
}

TEST(SentHistoryFiles, TimesAreWrittenWithAPointAndFifteenDigits)
{
    const struct {
        double v;
        const char *text;
    } cases[] = {{45293.5, "45293.5"}, {at(12, 34, 56), "45293.5242592593"}, {0, "0"}, {45293, "45293"}};
    for (const auto &c : cases)
        EXPECT_EQ(HistoryTimeText(c.v), c.text);
}

TEST(SentHistoryFiles, ReadsEveryLineFormNewestFirstAndSkipsDamagedLines)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    const std::string root = home.path().toStdString();
    writeTwoSends(root);
    // Lines of other writers: a blank line, a damaged time, no id, a set flag with a comma decimal and
    // a file path as Extra (with "|" in it), an entry whose message file is missing.
    std::string index = fileBytes(home.file("smsout/call.dat"));
    // Of the seven lines now in the index four can be read. Their times are 45294.25,
    // 45293.524..., 45293.5 and 45000.5, which gives the order 3, 2, 1, 4 below.
    index += "\r\nca00009|0|010|45x|\r\n|0|010|45000|\r\nca00003|1|0212345678|45294,25|c:\\rec\\a|b.wav\r\n"
             "ca00004|0|01077778888|45000.5|\n";
    ASSERT_TRUE(writeBytes(home.file("smsout/call.dat"), index));
    ASSERT_TRUE(writeBytes(home.file("smsout/ca00003.dat"), cp("녹음\r\n")));

    RecordList<TSentItem> list;
    LoadHistoryIndex(root, SentHistoryFolder, list, [](const std::string &n) {
        return n == "01011112222" ? std::string("홍길동") : std::string();
    });
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->Id, "ca00003");
    EXPECT_EQ(list[1]->Id, "ca00002");
    EXPECT_EQ(list[2]->Id, "ca00001");
    EXPECT_EQ(list[3]->Id, "ca00004");

    EXPECT_TRUE(list[0]->Flag);
    EXPECT_DOUBLE_EQ(list[0]->Time, 45294.25);
    // Extra is everything after the fourth bar, so a bar inside the path does not cut it short.
    EXPECT_EQ(list[0]->Line, "c:\\rec\\a|b.wav");
    EXPECT_EQ(list[0]->Text, "녹음");

    const TSentItem &first = *list[2];
    EXPECT_FALSE(first.Flag);
    EXPECT_TRUE(first.HasList);
    EXPECT_EQ(first.Name, "홍길동");
    EXPECT_EQ(first.Number, "01011112222");
    EXPECT_DOUBLE_EQ(first.Time, 45293.5);
    EXPECT_EQ(first.Text, "안녕\r\n하세요") << "the text comes back whole, without the file's final break";
    EXPECT_EQ(first.Line, "");
    EXPECT_FALSE(list[1]->HasList);
    EXPECT_EQ(list[1]->Name, "");
    EXPECT_EQ(list[3]->Text, "") << "a missing message file reads as an empty text";

    // In the order of the index's lines, the same entries.
    RecordList<TSentItem> asWritten;
    // An empty name function is allowed; the names are then not looked up.
    LoadHistoryIndex(root, SentHistoryFolder, asWritten, {}, HistoryOrder::AsWritten);
    std::vector<std::string> ids;
    for (const auto &item : asWritten)
        ids.push_back(item->Id.str());
    EXPECT_EQ(ids, (std::vector<std::string>{"ca00001", "ca00002", "ca00003", "ca00004"}));
    ASSERT_EQ(asWritten.size(), 4u);
    EXPECT_EQ(asWritten[0]->Text, "안녕\r\n하세요");

    EXPECT_EQ(LoadRecipientList(root, SentHistoryFolder, "ca00001"),
              (std::vector<std::string>{"01011112222", "01033334444"}));
    EXPECT_TRUE(LoadRecipientList(root, SentHistoryFolder, "../sent").empty());

    // The damaged lines stay in the file, and the next id is one past the largest one read.
    std::string id;
    ASSERT_TRUE(AddHistoryEntry(root, SentHistoryFolder, "010", "x", at(14, 0), "", id));
    // ca00009 stands on a line with a damaged time and does not count, so ca00004 is the largest
    // id.
    EXPECT_EQ(id, "ca00005");
    EXPECT_NE(fileBytes(home.file("smsout/call.dat")).find("ca00009|0|010|45x|"), std::string::npos);

    RecordList<TSentItem> none;
    // A folder that does not exist loads as an empty list, not as an error.
    LoadHistoryIndex(root, "callin", none);
    EXPECT_TRUE(none.empty());
}

TEST(SentHistoryFiles, LongHangulTextsWithLineBreaksComeBackUnchanged)
{
    std::string longText;
    // Every tenth piece is a line break: 63 Hangul letters and 7 breaks, 140 bytes in CP949. The
    // last piece is a break as well, so the loader may take off just the one the file adds.
    for (int i = 0; i < 70; ++i)
        longText += i % 10 == 9 ? "\r\n" : "가";
    // The bar in the last text does no harm to the index, because the text goes into the message
    // file.
    const std::string texts[] = {"첫 줄\r\n둘째 줄\r\n\r\n넷째", longText, "끝에 줄바꿈\r\n", "ab|cd"};
    TempHome home;
    ASSERT_TRUE(home.ok());
    const std::string root = home.path().toStdString();
    std::vector<std::string> ids;
    for (const std::string &t : texts) {
        std::string id;
        // The minute grows with each entry, 10:00 to 10:03, which makes the newest-first order
        // certain.
        ASSERT_TRUE(AddHistoryEntry(root, SentHistoryFolder, "01011112222", t, at(10, int(ids.size())), "", id));
        ids.push_back(id);
    }
    RecordList<TSentItem> list;
    LoadHistoryIndex(root, SentHistoryFolder, list);
    ASSERT_EQ(list.size(), std::size(texts));
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Newest first is the reverse of writing: text 0 is at list[3].
        const TSentItem &item = *list[list.size() - 1 - i];
        EXPECT_EQ(item.Id, ids[i]);
        EXPECT_EQ(item.Text, texts[i]);
    }
}

TEST(SentHistoryFiles, CaptionsShowTheDateAndTheTextOrTheFileName)
{
    TSentItem item;
    item.Time = at(9, 5);
    item.Text = "안녕하세요";
    item.Line = "/home/u/rec/통화 01.wav";
    std::string caption;
    SentItemCaption(item, false, caption);
    EXPECT_EQ(caption, "[24.01.02] 안녕하세요");
    SentItemCaption(item, true, caption);
    EXPECT_EQ(caption, "[24.01.02] 통화 01.wav");
    // A path with backslashes is cut to its file name like one with slashes, whatever system the
    // program runs on.
    item.Line = "c:\\rec\\b.wav";
    SentItemCaption(item, true, caption);
    EXPECT_EQ(caption, "[24.01.02] b.wav");
}

TEST(SentHistoryFiles, SenderNumbersKeepOldLinesAndGainNoDuplicate)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    const std::string root = home.path().toStdString();
    // One old line has dashes and the other ends in a bare LF. Adding a number keeps the dashes
    // but writes every line end as CRLF, as the bytes at the end show.
    ASSERT_TRUE(writeBytes(home.file("sent.dat"), "010-1111-2222\r\n0212345678\n"));
    struct {
        const char *sender;
        bool added;
    } cases[] = {{"01011112222", false}, {"02-1234-5678", false}, {"", false}, {"010 3333 4444", true}};
    // Success does not mean that a line was added: a known number and an empty one return true as
    // well and leave the count alone.
    for (const auto &c : cases) {
        const std::size_t before = LoadSenderNumbers(root).size();
        ASSERT_TRUE(AddSenderNumber(root, c.sender));
        EXPECT_EQ(LoadSenderNumbers(root).size(), before + (c.added ? 1 : 0)) << c.sender;
    }
    EXPECT_EQ(fileBytes(home.file("sent.dat")), "010-1111-2222\r\n0212345678\r\n01033334444\r\n");
}

TEST(SentHistoryFiles, AFailedWriteLeavesNoIndexLineAndNoId)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    const std::string root = home.path().toStdString();
    // A plain file in the folder's place makes creating the folder fail.
    ASSERT_TRUE(writeBytes(home.file("smsout"), "not a folder"));
    std::string id = "old";
    std::string error;
    EXPECT_FALSE(AddHistoryEntry(root, SentHistoryFolder, "010", "x", 45000, "", id, &error));
    // The id is emptied on failure, so a caller cannot go on with the old one.
    EXPECT_EQ(id, "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fileBytes(home.file("smsout")), "not a folder");
}
