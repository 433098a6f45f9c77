#include "platform/singleinstance.h"

#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

// Two-copy tests start this test runner again as the other copy: the runner runs only the
// helper below, whose role and folder come from the environment.

namespace {

const char *RoleVariable = "MIRELLON_INSTANCE_ROLE";
const char *DirVariable = "MIRELLON_INSTANCE_DIR";

void say(const char *line)
{
    std::printf("@%s\n", line);
    std::fflush(stdout);
}

const char *statusName(SingleInstance::Status s)
{
    switch (s) {
    case SingleInstance::Status::First: return "FIRST";
    case SingleInstance::Status::Running: return "RUNNING";
    case SingleInstance::Status::Error: return "ERROR";
    }
    return "?";
}

// The other copy. Roles: "first" holds the lock and answers requests, saying "SHOW" for each;
// "busy" holds the lock and never returns to its event loop; "second" asks the running copy.
TEST(SingleInstanceHelper, DISABLED_OtherCopy)
{
    const QByteArray role = qgetenv(RoleVariable);
    if (role.isEmpty()) GTEST_SKIP() << "started only by the two-copy tests";
    SingleInstance::Options options;
    options.directory = QString::fromLocal8Bit(qgetenv(DirVariable));
    SingleInstance instance(options);
    const SingleInstance::Result result = instance.acquire();
    say(statusName(result.status));

    if (role == "first") {
        QObject::connect(&instance, &SingleInstance::showRequested, [] { say("SHOW"); });
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit); // never outlive a test that died
        loop.exec();
    } else if (role == "busy") {
        for (int i = 0; i < 300; ++i) QThread::msleep(100);
    } else if (role == "second") {
        say(instance.notifyRunning() ? "NOTIFIED" : "NOT NOTIFIED");
    }
}

// One started copy of this runner and the lines it says.
class OtherCopy {
public:
    OtherCopy(const char *role, const QString &dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(RoleVariable, role);
        env.insert(DirVariable, dir);
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=SingleInstanceHelper.DISABLED_OtherCopy", "--gtest_also_run_disabled_tests"});
    }
    ~OtherCopy()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits (at most 15 s, only reached on failure) until the copy has said line `times` times;
    // running the event loop meanwhile, so this process can answer the copy.
    bool waitFor(const QByteArray &line, int times = 1)
    {
        const QByteArray wanted = "@" + line + "\n";
        fakes::runUntil(
            [&] {
                said_ += process_.readAllStandardOutput();
                return said_.count(wanted) >= times || process_.state() == QProcess::NotRunning;
            },
            15000);
        said_ += process_.readAllStandardOutput();
        return said_.count(wanted) >= times;
    }

    int count(const QByteArray &line) const { return said_.count("@" + line + "\n"); }

    void crash()
    {
        process_.kill(); // SIGKILL: no clean-up of any kind
        process_.waitForFinished(5000);
    }

    const QByteArray &said() const { return said_; }

private:
    QProcess process_;
    QByteArray said_;
};

SingleInstance::Options inDir(const QTemporaryDir &dir, int clientTimeoutMs = 1500)
{
    SingleInstance::Options options;
    options.directory = dir.path();
    options.clientTimeoutMs = clientTimeoutMs;
    return options;
}

// Sends raw bytes to the channel and tells whether the server closed the connection.
bool closedAfterSending(const QString &path, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000);
}

TEST(SingleInstance, SecondCopyIsRefusedAndItsRequestReachesTheFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OtherCopy first("first", dir.path());
    ASSERT_TRUE(first.waitFor("FIRST")) << first.said().toStdString();

    SingleInstance second(inDir(dir));
    const SingleInstance::Result result = second.acquire();
    EXPECT_EQ(result.status, SingleInstance::Status::Running) << result.error;
    EXPECT_TRUE(second.notifyRunning());
    EXPECT_TRUE(first.waitFor("SHOW"));

    // Anything but the request is refused and the connection closed.
    const QByteArray refused[] = {
        "show_main\n",
        SingleInstance::ShowRequest + "X",
        "SHOW_MAIN",  // incomplete, then the client goes away
        QByteArray(64 * 1024, 'A'),
        "",
    };
    for (const QByteArray &bytes : refused) {
        if (bytes == "SHOW_MAIN" || bytes.isEmpty()) {
            QLocalSocket socket;
            socket.connectToServer(second.serverPath());
            ASSERT_TRUE(socket.waitForConnected(5000));
            socket.write(bytes);
            socket.waitForBytesWritten(5000);
            socket.disconnectFromServer();
        } else {
            EXPECT_TRUE(closedAfterSending(second.serverPath(), bytes)) << bytes.left(20).toStdString();
        }
    }
    // The first copy still answers, and only the two real requests were taken.
    EXPECT_TRUE(second.notifyRunning());
    ASSERT_TRUE(first.waitFor("SHOW", 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(first.count("SHOW"), 2) << first.said().toStdString();
}

TEST(SingleInstance, CrashedFirstCopyDoesNotBlockTheNextStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        OtherCopy crashed("first", dir.path());
        ASSERT_TRUE(crashed.waitFor("FIRST")) << crashed.said().toStdString();
        crashed.crash();
    }
    SingleInstance next(inDir(dir));
    ASSERT_TRUE(QFile::exists(next.serverPath())) << "the crashed copy leaves its socket file";
    const SingleInstance::Result result = next.acquire();
    ASSERT_EQ(result.status, SingleInstance::Status::First) << result.error;
    EXPECT_TRUE(result.error.empty()) << result.error;

    // The new first copy is reachable by yet another copy.
    QSignalSpy shows(&next, &SingleInstance::showRequested);
    OtherCopy third("second", dir.path());
    EXPECT_TRUE(third.waitFor("RUNNING")) << third.said().toStdString();
    EXPECT_TRUE(third.waitFor("NOTIFIED")) << third.said().toStdString();
    EXPECT_EQ(shows.count(), 1);
}

TEST(SingleInstance, BusyFirstCopyDoesNotHangTheSecond)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OtherCopy busy("busy", dir.path());
    ASSERT_TRUE(busy.waitFor("FIRST")) << busy.said().toStdString();

    SingleInstance second(inDir(dir, 300));
    EXPECT_EQ(second.acquire().status, SingleInstance::Status::Running);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(second.notifyRunning()); // accepted by the system, never read by the copy
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(SingleInstance, LockIsReleasedWithTheObject)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto first = std::make_unique<SingleInstance>(inDir(dir, 300));
    ASSERT_EQ(first->acquire().status, SingleInstance::Status::First);
    EXPECT_EQ(first->acquire().status, SingleInstance::Status::First);

    SingleInstance second(inDir(dir, 300));
    EXPECT_EQ(second.acquire().status, SingleInstance::Status::Running);
    first.reset();
    EXPECT_FALSE(second.notifyRunning()); // nobody listens any more
    EXPECT_EQ(second.acquire().status, SingleInstance::Status::First);
}

TEST(SingleInstance, LockFileThatCannotBeMadeIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath("tolvane.lock")); // a folder where the lock file belongs

    const QString dirs[] = {dir.filePath("plain"), dir.filePath("plain/below"), dir.path()};
    for (const QString &d : dirs) {
        SingleInstance::Options options;
        options.directory = d;
        SingleInstance instance(options);
        const SingleInstance::Result result = instance.acquire();
        EXPECT_EQ(result.status, SingleInstance::Status::Error) << d.toStdString();
        EXPECT_NE(result.error.find(d.toStdString()), std::string::npos) << result.error;
    }
}

} // namespace
