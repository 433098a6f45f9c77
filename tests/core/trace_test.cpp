// The requests of a traced run taken from their files: each is told once with what its file held,
// its file goes, and the trace records it.

#include "core/trace.h"

#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Traces into a temporary folder for the test's length; the variable is put back after it.
class TraceRequestFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        had_ = qEnvironmentVariableIsSet("MIRELLON_TRACE");
        old_ = qgetenv("MIRELLON_TRACE");
        qputenv("MIRELLON_TRACE", trace().toLocal8Bit());
    }
    void TearDown() override
    {
        if (had_) qputenv("MIRELLON_TRACE", old_);
        else qunsetenv("MIRELLON_TRACE");
    }
    QString trace() const { return dir_.filePath("trace.txt"); }
    // Written beside and renamed, as a watcher writes a request.
    void request(const char *suffix, const QByteArray &content)
    {
        QSaveFile f(trace() + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        ASSERT_TRUE(f.commit());
    }

    QTemporaryDir dir_;
    bool had_ = false;
    QByteArray old_;
};

TEST_F(TraceRequestFiles, ControlRequestsAreToldWithTheirContentAnswersBeforeTypingBeforeClicking)
{
    // All present before the watch begins, so that they are taken in one look.
    request(".click", "BtnSave\n");
    request(".type", " EdtName \r\n김 철수  \nignored third line\n");
    request(".answer", "6\n");
    request(".file", "/tmp/주소록.xlsx\n");

    TraceRequests requests;
    std::vector<std::string> told;
    QObject::connect(&requests, &TraceRequests::answerRequested, [&](const std::string &b) { told.push_back("answer " + b); });
    QObject::connect(&requests, &TraceRequests::fileRequested, [&](const std::string &f) { told.push_back("file " + f); });
    QObject::connect(&requests, &TraceRequests::typeRequested,
                     [&](const std::string &c, const std::string &t) { told.push_back("type " + c + "=" + t + "|"); });
    QObject::connect(&requests, &TraceRequests::clickRequested, [&](const std::string &c) { told.push_back("click " + c); });
    ASSERT_TRUE(fakes::runUntil([&] { return told.size() == 4; }));
    const std::vector<std::string> expected = {"answer 6", "file /tmp/주소록.xlsx", "type EdtName=김 철수  |",
                                               "click BtnSave"};
    EXPECT_EQ(told, expected) << "the typed text keeps its own spaces; the control name does not";
    for (const char *suffix : {".click", ".type", ".answer", ".file"})
        EXPECT_FALSE(QFile::exists(trace() + suffix)) << suffix;
    const QStringList lines = fakes::fileLines(trace());
    for (const char *line : {"answer requested: 6", "click requested: BtnSave", "type requested: EdtName"})
        EXPECT_TRUE(lines.contains(line)) << line << " in " << lines.join('|').toStdString();

    // One coming later, while the watch runs, is told too; a type request without text gives
    // the empty text.
    request(".type", "MemText");
    ASSERT_TRUE(fakes::runUntil([&] { return told.size() == 5; }));
    EXPECT_EQ(told.back(), "type MemText=|");
    EXPECT_FALSE(QFile::exists(trace() + ".type"));
}

TEST_F(TraceRequestFiles, OnlyRequestsOfTheUserRunningTheProgramAreTakenAndTheTraceIsPrivate)
{
    Trace("started");
    EXPECT_EQ(QFileInfo(trace()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    if (::geteuid() != 0) GTEST_SKIP() << "a request file of another user can only be made as root";
    // Another user's requests, dropped into a folder both can write to, are left alone.
    const uid_t nobody = 65534;
    for (const char *suffix : {".exit", ".poll", ".click"}) {
        request(suffix, "BtnSend\n");
        ASSERT_EQ(::chown(QFile::encodeName(trace() + suffix).constData(), nobody, nobody), 0) << suffix;
    }
    TraceRequests requests;
    int told = 0;
    QObject::connect(&requests, &TraceRequests::exitRequested, [&] { ++told; });
    QObject::connect(&requests, &TraceRequests::pollRequested, [&] { ++told; });
    QObject::connect(&requests, &TraceRequests::clickRequested, [&](const std::string &) { ++told; });
    // The user's own request after them is still taken.
    request(".show", "sms\n");
    bool shown = false;
    QObject::connect(&requests, &TraceRequests::showRequested, [&](const std::string &w) { shown = w == "sms"; });
    ASSERT_TRUE(fakes::runUntil([&] { return shown; }));
    EXPECT_EQ(told, 0);
    for (const char *suffix : {".exit", ".poll", ".click"}) EXPECT_TRUE(QFile::exists(trace() + suffix)) << suffix;
}

TEST_F(TraceRequestFiles, ChoosingAndReadingAreToldAfterClickingWithTheControlAndChoiceTrimmed)
{
    request(".read", " HygPlan \n");
    request(".choose", " MDTabSet \n 1 \nignored\n");
    request(".click", "BtnOk\n");

    TraceRequests requests;
    std::vector<std::string> told;
    QObject::connect(&requests, &TraceRequests::clickRequested, [&](const std::string &c) { told.push_back("click " + c); });
    QObject::connect(&requests, &TraceRequests::chooseRequested,
                     [&](const std::string &c, const std::string &v) { told.push_back("choose " + c + "=" + v + "|"); });
    QObject::connect(&requests, &TraceRequests::readRequested, [&](const std::string &c) { told.push_back("read " + c + "|"); });
    ASSERT_TRUE(fakes::runUntil([&] { return told.size() == 3; }));
    const std::vector<std::string> expected = {"click BtnOk", "choose MDTabSet=1|", "read HygPlan|"};
    EXPECT_EQ(told, expected);
    for (const char *suffix : {".choose", ".read"}) EXPECT_FALSE(QFile::exists(trace() + suffix)) << suffix;
    const QStringList lines = fakes::fileLines(trace());
    for (const char *line : {"choose requested: MDTabSet", "read requested: HygPlan"})
        EXPECT_TRUE(lines.contains(line)) << line << " in " << lines.join('|').toStdString();

    // A menu item is chosen without a second line: the empty choice.
    request(".choose", "MenuCAdd");
    ASSERT_TRUE(fakes::runUntil([&] { return told.size() == 4; }));
    EXPECT_EQ(told.back(), "choose MenuCAdd=|");
}

} // namespace

namespace {

// An environment variable set (or removed) for a test's length and put back after it.
class ScopedVariable {
public:
    explicit ScopedVariable(const char *name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~ScopedVariable()
    {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }
    void set(const char *value)
    {
        if (value) qputenv(name_, value);
        else qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(TraceClockOffset, OnlyATracedRunTakesAWholeNumberOfSeconds)
{
    ScopedVariable trace("MIRELLON_TRACE");
    ScopedVariable offset("MIRELLON_CLOCK_OFFSET");
    struct Case {
        const char *trace;
        const char *offset;
        std::int64_t seconds;
    };
    const std::vector<Case> cases = {
        {"/tmp/road.trace", "2400", 2400},
        {"/tmp/road.trace", " -90 \n", -90},
        {"/tmp/road.trace", "86400000", 86400000},
        {nullptr, "2400", 0}, // an untraced run keeps the machine's time
        {"", "2400", 0},
        {"/tmp/road.trace", nullptr, 0},
        {"/tmp/road.trace", "40m", 0},
        {"/tmp/road.trace", "1.5", 0},
        {"/tmp/road.trace", "99999999999999", 0}, // beyond any clock
    };
    for (const Case &c : cases) {
        trace.set(c.trace);
        offset.set(c.offset);
        EXPECT_EQ(TraceClockOffsetSeconds(), c.seconds) << (c.trace ? c.trace : "(no trace)") << " / "
                                                        << (c.offset ? c.offset : "(none)");
    }
}
