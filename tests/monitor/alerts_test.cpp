/*
 * Feeds article and notification records through EvaluateAlerts and PruneAlerted, with an
 * AlertStore over a real file in a temporary folder, and checks the counts, popups, SMS lines and
 * stored lines that result. The fixture owns the record lists and a context that points at them,
 * so a test changes a list or a context field and simply evaluates again. The store remembers what
 * has alerted, so repeating an evaluation on it gives nothing new, and a second AlertStore on the
 * same folder plays the next program start. Stored lines read kind|cafe|board|number|text, with N
 * for notifications and B for articles.
 */
#include "monitor/alerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Detected is left at its default, because evaluating is what sets it. The writer is optional for
// tests that match on the title alone.
std::unique_ptr<TArticleRec> article(const char *cafe, const char *board, int id, const char *title,
                                     const char *writer = "")
{
    auto a = std::make_unique<TArticleRec>();
    a->CafeCode = cafe;
    a->BoardId = board;
    a->ArticleId = id;
    a->Title = title;
    a->Writer = writer;
    return a;
}

// Board notifications pass a board and an article number. The others pass "" and 0, so their key
// becomes "N|c1||0|text" and only the text tells two of them apart.
std::unique_ptr<TAlimiRec> alimi(bool boardAlert, const char *cafe, const char *board, int id, const char *text,
                                 const char *label)
{
    auto n = std::make_unique<TAlimiRec>();
    n->IsBoardAlert = boardAlert;
    n->CafeCode = cafe;
    n->BoardId = board;
    n->ArticleId = id;
    n->Text = text;
    n->TypeLabel = label;
    return n;
}

// The board decides the kind of entry: ("c1", "") selects a whole cafe, ("c1", "b1") one board of
// it, and ("", "b1") is a board line that names no cafe. The board is dereferenced, so it must not
// be null.
std::unique_ptr<TSelectionEntry> selected(const char *cafe, const char *board = "")
{
    auto e = std::make_unique<TSelectionEntry>();
    e->IsBoard = *board != '\0';
    e->CafeCode = cafe;
    e->BoardId = board;
    return e;
}

// Lists of one reading, the conditions and a store over a temporary folder.
class Alerts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(dir_.isValid());
        auto cafe = std::make_unique<TCafeRec>();
        cafe->CafeCode = "c1";
        cafe->Name = "고양이카페";
        cafes_.push_back(std::move(cafe));
        // The context holds pointers to the fixture's lists, so records pushed or freed later are
        // seen by the next evaluation without setting it up again.
        context_.Cafes = &cafes_;
        context_.Alimis = &alimis_;
        context_.Articles = &articles_;
        context_.Selection = &selection_;
        // The default include word: titles in the tests contain it when they should alert, and
        // "강아지" is one that does not.
        context_.IncludeWords = "고양이";
        context_.DaumId = "tester";
        context_.CafeHost = "http://127.0.0.1:8080/";
    }

    // Stage 5 stands for the first evaluation after a start, which shows already stored items
    // again. The default of 6 is an ordinary later one, where stored items stay silent.
    AlertResult evaluate(AlertStore &store, int stage = 6)
    {
        context_.StartupStage = stage;
        return EvaluateAlerts(context_, store);
    }

    QString path(const char *name = AlertedItemsFile) const { return QDir(dir_.path()).filePath(name); }

    // Opened without the Text flag, so CR LF reaches the comparison untouched. The check is EXPECT
    // because gtest's ASSERT macros need a function that returns void.
    std::string fileBytes() const
    {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }

    // Truncating drops what an earlier case left. The file is closed when f goes out of scope, so
    // a store must be created after this call to read all the bytes. A failed ASSERT leaves only
    // this helper, not the calling test.
    void writeFile(const std::string &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // The pruning of a run with one account, the fixture's, whose reading of these cafes completed.
    PruneScope scope(std::set<std::string> read) const
    {
        PruneScope s;
        s.ReadCafes = std::move(read);
        // c2 and c3 are known even when they were not read, which is what lets their lines survive
        // a pruning that covers c1 alone.
        s.KnownCafes = {"c1", "c2", "c3"};
        // Points at the fixture's own list, so notifications pushed before the pruning count as
        // still listed.
        s.AlimisOfEveryAccount = {&alimis_};
        return s;
    }

    // gtest builds a new fixture object for each test, so each starts with an empty folder, which
    // is removed with its contents at the end.
    QTemporaryDir dir_;
    RecordList<TCafeRec> cafes_;
    RecordList<TAlimiRec> alimis_;
    RecordList<TArticleRec> articles_;
    RecordList<TSelectionEntry> selection_;
    AlertContext context_;
};

// One article against one set of conditions. The include, exclude and writers fields are
// comma-separated lists, and alerts is the expected outcome.
struct MatchCase {
    const char *name;
    const char *include;
    const char *exclude;
    const char *writers;
    const char *title;
    const char *writer;
    std::vector<std::pair<const char *, const char *>> selection; // cafe, board ("" = whole cafe)
    const char *cafe;
    const char *board;
    bool alerts;
};

// In these cases a listed writer is enough even when an exclude word is in the title; otherwise an
// include word must be present and no exclude word. The selection stands before both. Splitting is
// traced with "a ,b", which gives "a " and "b": "xa" contains neither, while "xa y" contains "a ".
// From "zz,  b" comes "b", found in "abc".
TEST_F(Alerts, MatchingFollowsWordsWritersAndSelection)
{
    const std::vector<MatchCase> cases = {
        {"include and exclude, writer not listed", "고양이", "분양", "철수", "고양이 분양합니다", "영희", {}, "c1", "b1", false},
        {"include and exclude, writer listed", "고양이", "분양", "철수, 영희", "고양이 분양합니다", "영희", {}, "c1", "b1", true},
        {"include only", "고양이", "분양", "", "고양이 사진", "영희", {}, "c1", "b1", true},
        {"empty include, writer listed", "", "", "영희", "아무 글", "영희", {}, "c1", "b1", true},
        {"empty include, writer not listed", "", "", "영희", "고양이", "철수", {}, "c1", "b1", false},
        {"writer matched as part of the nickname", "", "", "영희", "글", "영희맘", {}, "c1", "b1", true},
        {"case differs", "Cat", "", "", "cat food", "", {}, "c1", "b1", false},
        {"blank before a comma stays: \"a \" absent", "a ,b", "", "", "xa", "", {}, "c1", "b1", false},
        {"blank before a comma stays: \"a \" present", "a ,b", "", "", "xa y", "", {}, "c1", "b1", true},
        {"part after a comma loses its leading blanks", "zz,  b", "", "", "abc", "", {}, "c1", "b1", true},
        {"empty parts match nothing", ",, ,", "", "", "abc", "", {}, "c1", "b1", false},
        {"selection with the cafe passes its boards", "고양이", "", "", "고양이", "", {{"c1", ""}}, "c1", "b9", true},
        {"selection with a board passes that board", "고양이", "", "", "고양이", "", {{"c1", "b1"}}, "c1", "b1", true},
        {"selection with a board: other board", "고양이", "", "", "고양이", "", {{"c1", "b1"}}, "c1", "b2", false},
        {"same board id in another cafe", "고양이", "", "", "고양이", "", {{"c1", "b1"}}, "c2", "b1", false},
        {"a board line of the file: that board in this cafe", "고양이", "", "", "고양이", "", {{"", "b1"}}, "c1", "b1", true},
        {"a board line of the file: that board in another cafe", "고양이", "", "", "고양이", "", {{"", "b1"}}, "c2", "b1", true},
        {"a board line of the file: another board", "고양이", "", "", "고양이", "", {{"", "b1"}}, "c1", "b2", false},
        {"selection of another cafe", "고양이", "", "", "고양이", "", {{"c2", ""}}, "c1", "b1", false},
        {"selection blocks writer matches too", "", "", "영희", "글", "영희", {{"c2", ""}}, "c1", "b1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use the same article, such as "B|c1|b1|7|고양이". With a shared store the
        // second of them would count as already alerted and fail.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        AlertStore store(folder.path());
        // Both lists must be empty here, since the checks read articles_[0] and an old selection
        // entry would change the outcome.
        FreeListItems(articles_);
        FreeListItems(selection_);
        articles_.push_back(article(c.cafe, c.board, 7, c.title, c.writer));
        for (const auto &[cafe, board] : c.selection)
            selection_.push_back(selected(cafe, board));
        context_.IncludeWords = c.include;
        context_.ExcludeWords = c.exclude;
        context_.WriterWords = c.writers;
        // In this table an empty selection means that everything is watched. An empty list with
        // this flag off means the opposite, which the next test covers.
        context_.WatchAllBoards = c.selection.empty(); // no selection file

        const AlertResult r = evaluate(store);
        // The count, the mark on the record, the popup and the stored line have to agree. An item
        // that does not match must not be stored, or it would stay silent once the conditions
        // change.
        EXPECT_EQ(r.NewArticles, c.alerts ? 1 : 0);
        EXPECT_EQ(articles_[0]->Detected, c.alerts);
        EXPECT_EQ(r.ArticlePopup.empty(), !c.alerts);
        EXPECT_EQ(store.Lines().size(), c.alerts ? 1u : 0u);
    }
}

// The selection list is empty both times, so only WatchAllBoards tells the two situations apart.
// The second evaluation uses the same store, which also proves that the first did not record the
// article it passed over.
TEST_F(Alerts, ASelectionFileThatNamesNothingKnownWatchesNothing)
{
    articles_.push_back(article("c1", "b1", 7, "고양이"));
    context_.WatchAllBoards = false; // the file is there, and nothing in it is known
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    AlertStore store(folder.path());
    EXPECT_EQ(evaluate(store).NewArticles, 0);
    context_.WatchAllBoards = true; // no file at all: everything is watched
    EXPECT_EQ(evaluate(store).NewArticles, 1);
}

// The text comes first and the word list second. "영어, 제목" splits into "영어" and "제목", and the
// second is found. An empty list matches nothing, although an empty string is formally part of any
// text.
TEST(AlertWords, ContainsAnyWordAgreesWithSplitting)
{
    EXPECT_FALSE(ContainsAnyWord("anything", ""));
    EXPECT_TRUE(ContainsAnyWord("한글 제목", "영어, 제목"));
    EXPECT_FALSE(ContainsAnyWord("abc", "abc "));   // a single part keeps its blanks
    EXPECT_TRUE(ContainsAnyWord("abc", "x, abc ")); // a last part after a comma loses them
}

// Popup lines come in pairs, a heading and then text|address. Notifications are headed by their
// type label and articles by their cafe's name, repeated for each article.
TEST_F(Alerts, PopupsCarryHeadingsAndLinks)
{
    alimis_.push_back(alimi(true, "c1", "b1", 5, "댓글이 달렸습니다", "댓글"));
    // Without a board and number the link stops at the cafe: ".../c1" instead of ".../c1/b1/5".
    alimis_.push_back(alimi(false, "c1", "", 0, "등급이 올랐습니다", "등급"));
    articles_.push_back(article("c1", "b1", 7, "고양이|http://evil.example/"));
    // Lacks the include word, so it adds no popup lines and keeps Detected false, while the
    // articles on either side of it alert.
    articles_.push_back(article("c1", "b1", 8, "강아지"));
    // The blank in the board id must be escaped in the address, which turns "b 2" into "b%202".
    articles_.push_back(article("c1", "b 2", 9, "고양이 두 마리"));
    AlertStore store(dir_.path());

    const AlertResult r = evaluate(store);

    EXPECT_EQ(r.AlimiPopup.Title, "카페 알림 - tester");
    EXPECT_EQ(r.AlimiPopup.Icon, "IMAGE_NEW");
    EXPECT_EQ(r.AlimiPopup.Lines, (Lines{"[댓글]", "댓글이 달렸습니다|http://127.0.0.1:8080/c1/b1/5", "[등급]",
                                         "등급이 올랐습니다|http://127.0.0.1:8080/c1"}));
    EXPECT_EQ(r.ArticlePopup.Title, "게시판 알림 - tester");
    EXPECT_EQ(r.ArticlePopup.Icon, "IMAGE_NEW");
    // A "|" of a title cannot become part of the link address.
    EXPECT_EQ(r.ArticlePopup.Lines, (Lines{"[고양이카페]", "고양이｜http://evil.example/|http://127.0.0.1:8080/c1/b1/7",
                                           "[고양이카페]", "고양이 두 마리|http://127.0.0.1:8080/c1/b%202/9"}));
    EXPECT_EQ(r.FirstAlimiIndex, 0);
    EXPECT_EQ(r.FirstArticleIndex, 0);
    EXPECT_TRUE(articles_[0]->Detected);
    EXPECT_FALSE(articles_[1]->Detected);
    EXPECT_TRUE(articles_[2]->Detected);
}

// A single item is quoted with its text, while several are only counted. The notification line
// ends in a comma only when an article line follows: 1 and 1 give two quoted lines, 3 and 2 give
// two counts.
TEST_F(Alerts, SmsLinesJoinBothKindsWithOneComma)
{
    struct Case {
        int alimis;
        int articles;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {0, 0, {}},
        {0, 1, {"게시판 알림 - 고양이 1"}},
        {0, 3, {"새게시물 3개가 올라왔습니다."}},
        {1, 0, {"내카페 알림 - 알림 1"}},
        {2, 0, {"내카페 알림 2개"}},
        {1, 1, {"내카페 알림 - 알림 1,", "게시판 알림 - 고양이 1"}},
        {3, 2, {"내카페 알림 3개,", "새게시물 2개가 올라왔습니다."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.alimis << " notifications, " << c.articles << " articles");
        QTemporaryDir folder;
        AlertStore store(folder.path());
        FreeListItems(alimis_);
        FreeListItems(articles_);
        // These records share cafe, board and number 0, so the counter in the text is what keeps
        // their keys different. With equal texts the second would count as already alerted.
        for (int i = 1; i <= c.alimis; ++i)
            alimis_.push_back(alimi(false, "c1", "", 0, ("알림 " + std::to_string(i)).c_str(), "등급"));
        for (int i = 1; i <= c.articles; ++i)
            articles_.push_back(article("c1", "b1", i, ("고양이 " + std::to_string(i)).c_str()));
        // Switched on even for the case without items, so that SendSms being false there comes
        // from having nothing to say.
        context_.SmsOn = true;

        const AlertResult r = evaluate(store);
        EXPECT_EQ(r.AlertLines, c.expected);
        EXPECT_EQ(r.SendSms, !c.expected.empty());
    }
}

TEST_F(Alerts, ItemsAlertOnceAndShowAgainAfterRestartWithoutCounting)
{
    alimis_.push_back(alimi(true, "c1", "b1", 5, "새 댓글", "댓글"));
    articles_.push_back(article("c1", "b1", 7, "고양이"));
    context_.SmsOn = true;
    {
        AlertStore store(dir_.path());
        // At stage 5 with an empty store the items are new, so they are counted and sent as usual.
        // Only items already stored are shown without counting.
        const AlertResult first = evaluate(store, 5);
        EXPECT_EQ(first.NewAlimis, 1);
        EXPECT_EQ(first.NewArticles, 1);
        EXPECT_TRUE(first.SendSms);

        // Cleared by hand so that the check after the second evaluation shows that a stored
        // article is not marked again.
        articles_[0]->Detected = false;
        const AlertResult second = evaluate(store);
        EXPECT_TRUE(second.AlimiPopup.empty());
        EXPECT_TRUE(second.ArticlePopup.empty());
        EXPECT_TRUE(second.AlertLines.empty());
        EXPECT_FALSE(second.SendSms);
        // -1 stands for no item to point at, since 0 is a valid index.
        EXPECT_EQ(second.FirstAlimiIndex, -1);
        EXPECT_EQ(second.FirstArticleIndex, -1);
        EXPECT_FALSE(articles_[0]->Detected);
    }
    // The next start: the first evaluation shows both again but counts and records nothing.
    AlertStore restarted(dir_.path());
    const AlertResult shown = evaluate(restarted, 5);
    // Two lines are one item: its heading and its text with the link.
    EXPECT_EQ(shown.AlimiPopup.Lines.size(), 2u);
    EXPECT_EQ(shown.ArticlePopup.Lines.size(), 2u);
    EXPECT_TRUE(articles_[0]->Detected);
    EXPECT_EQ(shown.FirstAlimiIndex, 0);
    EXPECT_EQ(shown.FirstArticleIndex, 0);
    EXPECT_TRUE(shown.AlertLines.empty());
    EXPECT_FALSE(shown.SendSms);
    // Still one line per item, because showing an item again must not add its key a second time.
    EXPECT_EQ(restarted.Lines(), (Lines{"N|c1|b1|5|새 댓글", "B|c1|b1|7|고양이"}));
}

// CheckAlerted both asks and records: it returns false for an unknown key and stores it at once,
// so these two calls alone create the file.
TEST_F(Alerts, FileIsCp949WithCrLfAndCreatedByTheFirstAlert)
{
    AlertStore store(dir_.path());
    EXPECT_FALSE(store.CheckAlerted("B|c1|b1|1|가"));
    EXPECT_FALSE(store.CheckAlerted("B|c1|b1|2|나"));
    EXPECT_EQ(fileBytes(), text::toCp949("B|c1|b1|1|가\r\nB|c1|b1|2|나\r\n"));
    // The exact listing also shows that saving leaves no helper file behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{AlertedItemsFile});
}

// The stored line is searched for inside the key, never the other way round. So "B|c1|b1|7|고양"
// matches the key ending in "고양이", but "고양이들" does not. Empty lines have to be skipped, as they
// would be found in every key. CR, LF and CR LF each end a line.
TEST_F(Alerts, StoredLinesMatchAsSubstrings)
{
    struct Case {
        const char *name;
        std::string file;
        const char *key;
        bool alerted;
    };
    const std::vector<Case> cases = {
        {"equal line", "B|c1|b1|7|고양이\r\n", "B|c1|b1|7|고양이", true},
        {"line is the start of a longer key", "B|c1|b1|7|고양\r\n", "B|c1|b1|7|고양이", true},
        {"line inside the key", "b1|7\n", "B|c1|b1|7|고양이", true},
        {"short line inside the key", "7|\r", "B|c1|b1|7|고양이", true},
        {"longer line", "B|c1|b1|7|고양이들\r\n", "B|c1|b1|7|고양이", false},
        {"case differs", "B|C1|b1|7|x\r\n", "B|c1|b1|7|x", false},
        {"empty lines never match", "\r\n\r\n\n", "B|c1|b1|7|x", false},
        {"other article", "B|c1|b1|70|x\r\nN|c1|b1|7|x\r\n", "B|c1|b1|7|x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(text::toCp949(c.file));
        AlertStore store(dir_.path());
        // When this returns false it has also stored the key, which the next two checks rely on.
        EXPECT_EQ(store.CheckAlerted(c.key), c.alerted);
        // a key added in this run matches from memory and from the file of the next run
        EXPECT_TRUE(store.CheckAlerted(c.key));
        EXPECT_TRUE(AlertStore(dir_.path()).CheckAlerted(c.key));
    }
}

// A line break in a title would split its key over two lines, and the emoji has no CP949 form. The
// key must be brought to its stored form before it is compared, or the line read back would differ
// from it and the article would alert again after a restart.
TEST_F(Alerts, KeysStayOneLineAndSurviveTheFile)
{
    const std::vector<const char *> titles = {"첫줄\r\n둘째줄", "끝에 줄바꿈\n", "\r앞에", "이모지 😀 제목", "漢字 혼용"};
    for (const char *title : titles) {
        SCOPED_TRACE(title);
        // All titles share one folder, so the file has to go first for the count of exactly one
        // line to hold.
        QFile::remove(path());
        FreeListItems(articles_);
        articles_.push_back(article("c1", "b1", 7, ("고양이 " + std::string(title)).c_str()));
        {
            AlertStore store(dir_.path());
            EXPECT_EQ(evaluate(store).NewArticles, 1);
            EXPECT_EQ(store.Lines().size(), 1u);
        }
        AlertStore restarted(dir_.path());
        // A line break that had reached the file would show up here as a second line.
        EXPECT_EQ(restarted.Lines().size(), 1u);
        EXPECT_EQ(evaluate(restarted).NewArticles, 0);
    }
}

TEST_F(Alerts, UnreadableFileIsNeverOverwritten)
{
    // A folder with the file's name makes opening fail whatever rights the test runs with, which
    // removing permissions would not do for root.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(AlertedItemsFile));
    articles_.push_back(article("c1", "b1", 7, "고양이"));
    AlertStore store(dir_.path());
    const AlertResult r = evaluate(store);
    // Without the old lines nobody can tell which items are new, so the result is an error and no
    // alert rather than everything alerting again.
    EXPECT_FALSE(r.Error.empty());
    EXPECT_EQ(r.NewArticles, 0);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// A missing folder counts as having no file yet, so the article alerts and only the saving fails.
// This differs from an existing path that cannot be read, where nothing alerts.
TEST_F(Alerts, FailedSaveKeepsTheKeyForTheNextSave)
{
    const QString folder = QDir(dir_.path()).filePath("later");
    AlertStore store(folder);
    articles_.push_back(article("c1", "b1", 7, "고양이"));
    const AlertResult first = evaluate(store);
    EXPECT_EQ(first.NewArticles, 1);
    EXPECT_FALSE(first.Error.empty());
    // Silent because the key stayed in memory although it never reached the disk.
    const AlertResult again = evaluate(store);
    EXPECT_EQ(again.NewArticles, 0);

    ASSERT_TRUE(QDir(dir_.path()).mkdir("later"));
    // A new article is needed to cause another save. That save writes all the keys held, so
    // article 7 reaches the file together with 8.
    articles_.push_back(article("c1", "b1", 8, "고양이 둘"));
    const AlertResult third = evaluate(store);
    EXPECT_EQ(third.NewArticles, 1);
    EXPECT_TRUE(third.Error.empty());
    EXPECT_EQ(AlertStore(folder).Lines(), (Lines{"B|c1|b1|7|고양이", "B|c1|b1|8|고양이 둘"}));
}

// A line stays if its cafe is known and was either not read completely or still lists the item.
// Articles and numbered notifications are compared by cafe, board and number, so a changed title
// or text does not matter.
TEST_F(Alerts, PruningKeepsListedItemsAndCafesNotReadCompletely)
{
    alimis_.push_back(alimi(true, "c1", "b1", 5, "제목이 바뀐 댓글 알림", "댓글"));
    // With number 0 only the text can identify it. "  등급\n변경  " has to be reduced to "등급 변경"
    // before it equals the stored line.
    alimis_.push_back(alimi(false, "c1", "", 0, "  등급\n변경  ", "등급"));
    articles_.push_back(article("c1", "b1", 7, "바뀐 제목"));
    writeFile(text::toCp949("N|c1|b1|5|댓글 알림\r\n"        // listed board notification (text ignored)
                            "N|c1|b1|6|댓글 알림\r\n"        // no longer listed
                            "N|c1||0|등급 변경\r\n"          // listed user notification
                            "N|c1||0|다른 알림\r\n"          // not listed
                            "B|c1|b1|7|고양이\r\n"           // article still listed
                            "B|c1|b1|8|고양이\r\n"           // article gone
                            "B|c1|b2|7|고양이\r\n"           // same number on another board
                            "B|c1|b1|x|고양이\r\n"           // not a number
                            "\r\n"                           // empty line
                            "B|c2|b1|1|고양이\r\n"           // cafe not read completely
                            "N|c3|b1|1|다른 계정 알림\r\n")); // cafe of another account
    AlertStore store(dir_.path());
    EXPECT_TRUE(PruneAlerted(store, scope({"c1"}), articles_));
    const Lines expected = {"N|c1|b1|5|댓글 알림", "N|c1||0|등급 변경", "B|c1|b1|7|고양이", "B|c2|b1|1|고양이",
                            "N|c3|b1|1|다른 계정 알림"};
    // The file and the store's memory are checked separately, since both must lose the same lines.
    EXPECT_EQ(AlertStore(dir_.path()).Lines(), expected);
    EXPECT_EQ(store.Lines(), expected);
    // the pruned lines alert again
    EXPECT_FALSE(store.CheckAlerted("B|c1|b1|8|고양이"));
}

// With nothing to remove, pruning succeeds without writing, so a folder without alerts stays
// empty.
TEST_F(Alerts, PruningWithoutFileCreatesNone)
{
    AlertStore store(dir_.path());
    EXPECT_TRUE(PruneAlerted(store, scope({"c1"}), articles_));
    EXPECT_FALSE(QFile::exists(path()));
}

// The key and the pruning must reduce the blanks and the line break in this text in the same way.
// If they differed, pruning would drop the line and the notification would alert again, as there
// is no number to recognise it by.
TEST_F(Alerts, NotificationKeptAcrossPruneAndRestartDoesNotAlertAgain)
{
    alimis_.push_back(alimi(false, "c1", "", 0, " 등급이\n올랐습니다 ", "등급"));
    {
        AlertStore store(dir_.path());
        EXPECT_EQ(evaluate(store).NewAlimis, 1);
        EXPECT_TRUE(PruneAlerted(store, scope({"c1"}), articles_));
    }
    AlertStore restarted(dir_.path());
    EXPECT_EQ(evaluate(restarted).NewAlimis, 0);
}

TEST_F(Alerts, PruningUnderOneAccountKeepsTheNotificationsOfTheOthers)
{
    // Accounts A and B both read cafe c1; each has its own notifications.
    RecordList<TAlimiRec> ofA, ofB;
    ofA.push_back(alimi(true, "c1", "b1", 5, "A의 댓글", "댓글"));
    ofB.push_back(alimi(true, "c1", "b1", 6, "B의 댓글", "댓글"));
    // The line of cafe "gone" goes in both cases. That cafe was not read, but it is not among the
    // known ones either, and that decides first.
    const std::string file = "N|c1|b1|5|A의 댓글\r\n"    // A's, still listed for A
                             "N|c1|b1|6|B의 댓글\r\n"    // B's, still listed for B
                             "N|c1|b1|7|지난 댓글\r\n"   // nobody's any more
                             "B|gone|b1|1|고양이\r\n";    // a cafe that is watched no more
    struct Case {
        const char *what;
        std::vector<const RecordList<TAlimiRec> *> known;
        Lines kept;
    };
    const Case cases[] = {
        {"both accounts read in this run", {&ofA, &ofB}, {"N|c1|b1|5|A의 댓글", "N|c1|b1|6|B의 댓글"}},
        {"only B was read: no notification line is judged",
         {},
         {"N|c1|b1|5|A의 댓글", "N|c1|b1|6|B의 댓글", "N|c1|b1|7|지난 댓글"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the pruning before it has changed the file.
        writeFile(text::toCp949(file));
        AlertStore store(dir_.path());
        // Built by hand, since scope() would name the fixture's own list as the only account.
        PruneScope s;
        s.ReadCafes = {"c1"};
        s.KnownCafes = {"c1"};
        s.AlimisOfEveryAccount = c.known;
        EXPECT_TRUE(PruneAlerted(store, s, articles_));
        EXPECT_EQ(AlertStore(dir_.path()).Lines(), c.kept);
    }
}

} // namespace
