/*
 * Tests the program's start at three levels. CreatePermanentWindows is called with fake builders,
 * to see what happens when building the parts fails or succeeds. The splash form is driven
 * directly, with its pause replaced and its timer handler called by hand. TwoCopies starts the
 * real executable in a temporary home and follows it through its trace file, exit code and error
 * output, because the meeting of two copies needs separate processes.
 */
#include "core/appstate.h"
#include "core/messageids.h"
#include "core/programstart.h"
#include "core/splash.h"
#include "fakes/wait.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

class PermanentWindowsTest : public ::testing::Test {
protected:
    // The list of shown boxes and the prepared answer are static and shared by the whole test
    // program; without the reset they would leak into later tests.
    void TearDown() override { MessageBox::reset(); }
    TAppState state_;
};

TEST_F(PermanentWindowsTest, MissingPlayerShowsTheMessageOpensTheDownloadPageAndCreatesNothingMore)
{
    std::vector<std::string> opened;
    int built = 0;
    const ProgramBuilder build = [&](TAppState &) -> std::unique_ptr<ProgramParts> {
        ++built;
        // The exception is how a builder reports that a part cannot be made.
        // CreatePermanentWindows must catch it, show the box, open the page and return null.
        throw std::runtime_error("no media player");
    };
    // Prepared before the call, because the box is shown and answered inside it.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);

    EXPECT_EQ(CreatePermanentWindows(state_, build, [&](const std::string &url) { opened.push_back(url); }), nullptr);

    // The builder is not tried a second time after the box is answered.
    EXPECT_EQ(built, 1);
    // ASSERT rather than EXPECT, since the next line indexes the list.
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    const auto &box = MessageBox::shown()[0];
    EXPECT_EQ(box.caption, "Mirellon");
    EXPECT_EQ(box.text, "윈도우즈 미디어 플레이어가 설치되어 있어야합니다.");
    EXPECT_EQ(box.icon, MessageBox::Icon::Warning);
    EXPECT_EQ(box.buttons, MessageBox::Buttons::Ok);
    EXPECT_EQ(opened, std::vector<std::string>{"https://support.microsoft.com/ko-kr/windows/download-windows-media-player"});
}

TEST_F(PermanentWindowsTest, BuiltPartsAreKeptOverTheStateAndNothingIsShown)
{
    struct Parts : ProgramParts {
        explicit Parts(TAppState &s) : state(&s) {}
        // Keeps the address, so the test can tell the caller's own state from a copy.
        TAppState *state;
    };
    const ProgramBuilder build = [](TAppState &state) -> std::unique_ptr<ProgramParts> {
        return std::make_unique<Parts>(state);
    };
    const std::unique_ptr<ProgramParts> parts =
        CreatePermanentWindows(state_, build, [](const std::string &) { ADD_FAILURE() << "no page to open"; });
    ASSERT_NE(parts, nullptr);
    // The cast is valid because the builder above creates exactly this type.
    EXPECT_EQ(static_cast<Parts *>(parts.get())->state, &state_);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST(Splash, CoversExactlyThePictureCentredOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The odd sizes leave an uneven rest on a screen of even size. With a width of 800, a 301
    // pixel picture leaves 499, and the shift gives 249.
    const QSize sizes[] = {{300, 200}, {301, 151}, {598, 277}, {20, 10}};
    for (const QSize &size : sizes) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        TSplashForm form;
        form.Prepare(picture);
        EXPECT_EQ(form.size(), size);
        EXPECT_EQ(form.PicShow->size(), size);
        // The screen's own origin is added because a primary screen need not start at 0.
        EXPECT_EQ(form.x(), screen.x() + ((screen.width() - size.width()) >> 1));
        EXPECT_EQ(form.y(), screen.y() + ((screen.height() - size.height()) >> 1));
    }
}

TEST(Splash, TransitionEndsOnThePictureAndArmsTheNextOne)
{
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 200));
    TSplashForm form;
    std::vector<int> sleeps;
    // Replaces the real pause, so the test does not wait and can check the requested length.
    form.Sleep = [&](int ms) { sleeps.push_back(ms); };
    form.Prepare(picture);
    form.PicShow->Delay = 0;

    for (int style = 1; style <= TPicShow::StyleCount; ++style) {
        std::vector<int> progress;
        // Takes the place of the form's own handler, which would change the effect and arm the
        // timer while this loop is choosing the styles.
        form.PicShow->OnProgress = [&](TPicShow *, int p) { progress.push_back(p); };
        form.PicShow->Style = style;
        form.PicShow->Execute();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0) << style;
        EXPECT_EQ(progress.back(), 100) << style;
        // Equal neighbours pass; progress may stand still but not go back.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << style;
        // The finished frame is the picture itself, whatever the effect.
        const QImage shown = form.PicShow->grab().toImage();
        // The two pixels are opposite corners of the 64 by 32 picture, where an unfinished effect
        // may still leave gaps.
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(10, 120, 200)) << style;
        EXPECT_EQ(shown.pixelColor(63, 31), QColor(10, 120, 200)) << style;
    }

    // The form's own handler: at completion it picks another effect, turns the direction and arms
    // the timer; the timer's last turn leaves the plain picture.
    form.PicShow->OnProgress = [&](TPicShow *, int p) { form.PicShowProgress(p); };
    const bool reverse = form.PicShow->Reverse;
    // Execute returns only after the transition is complete, so its results can be checked
    // directly below.
    form.PicShow->Execute();
    EXPECT_NE(form.PicShow->Reverse, reverse);
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_EQ(sleeps, std::vector<int>{500});
    // A child widget counts as visible only when its window is shown. Without this line the last
    // check would pass even if the timer handler hid nothing.
    form.show();
    // Called directly instead of waiting for the armed timer to fire.
    form.TimerTimer();
    EXPECT_FALSE(form.Timer->isActive());
    EXPECT_FALSE(form.PicShow->isVisible());
}

// Starts the real program in a private home and runtime folder and follows its start through the
// trace file it writes.
class TwoCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        // The private home and runtime folder keep the started copies apart from a program the
        // user may already be running, and from that user's settings.
        env_.insert("MIRELLON_HOME", dir_.filePath("home"));
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env_.insert("MIRELLON_TRACE", tracePath());
        // The offscreen platform lets the program create windows on a machine without a display.
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        QDir().mkpath(dir_.filePath("run"));
        // Owner-only access, as is expected of a runtime folder.
        QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // An installation with its registrations, so that the copy starts for real.
        QDir().mkpath(dir_.filePath("home"));
        QFile ini(dir_.filePath("home/tolvane.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // All hosts point to the local machine, so a start does not reach the public services.
        ini.write("[Clients]\r\nGoogleClientId=g\r\nGoogleClientSecret=s\r\nDaumClientId=d\r\nDaumClientSecret=t\r\n"
                  "DaumRedirectUri=http://127.0.0.1:9/r\r\n[Hosts]\r\nGoogleSignIn=http://127.0.0.1:9\r\n"
                  "DaumLogin=http://127.0.0.1:9\r\nDaumApi=http://127.0.0.1:9\r\nMaker=\r\n");
    }
    void TearDown() override
    {
        // Runs after a failed assertion too, so no started copy outlives its test. Waiting after
        // the kill lets the process end before its folder is removed.
        for (QProcess *p : {&first_, &second_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QString tracePath() const { return dir_.filePath("trace.txt"); }
    QStringList trace() const { return fakes::fileLines(tracePath()); }
    ::testing::AssertionResult waitForTrace(const QString &line, int ms, int times = 1)
    {
        // Looks for the line to appear the given number of times, which matters when two copies
        // write to the same trace.
        return fakes::waitForLine(tracePath(), line, times, ms);
    }
    void start(QProcess &p)
    {
        p.setProcessEnvironment(env_);
        p.setProgram(QStringLiteral(MIRELLON_TOLVANE));
        p.start();
        // As in any helper, ASSERT ends only this function; the calling test continues to its own
        // waits.
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Declared before the processes, so it is destroyed after them and the folder outlives both.
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess first_;
    QProcess second_;
};

TEST_F(TwoCopies, SecondCopyAsksTheFirstToShowItselfAndEnds)
{
    start(first_);
    // The second copy may start only after this line is written; otherwise the two would race to
    // be first.
    ASSERT_TRUE(waitForTrace("first copy", 15000)) << trace().join('|').toStdString();
    ASSERT_TRUE(QFileInfo(dir_.filePath("home")).isDir());

    QElapsedTimer t;
    t.start();
    start(second_);
    ASSERT_TRUE(second_.waitForFinished(10000));
    EXPECT_EQ(second_.exitCode(), 0);
    EXPECT_LT(t.elapsed(), 5000); // no splash, no settings: it only passes the request on
    EXPECT_TRUE(waitForTrace("show request", 5000));
    EXPECT_TRUE(trace().contains("second copy: show request taken")) << trace().join('|').toStdString();
    // Both copies write to one trace, so a count of 1 shows that the second did not take itself
    // for the first.
    EXPECT_EQ(trace().count("first copy"), 1);
    EXPECT_EQ(first_.state(), QProcess::Running);
}

TEST_F(TwoCopies, ACrashedFirstCopyDoesNotBlockTheNextStart)
{
    start(first_);
    ASSERT_TRUE(waitForTrace("first copy", 15000));
    // The killed process gets no chance to clean up, so whatever marks it as the first copy is
    // left as in a crash.
    first_.kill();
    ASSERT_TRUE(first_.waitForFinished(5000));

    start(second_);
    // Waits for the second occurrence, as the line of the killed copy is still in the file.
    EXPECT_TRUE(waitForTrace("first copy", 15000, 2));
    EXPECT_EQ(trace().count("first copy"), 2) << trace().join('|').toStdString();
}

TEST_F(TwoCopies, AnInstallationWithoutItsRegistrationsSaysWhatIsMissingAndEnds)
{
    // Removes the settings that SetUp wrote, which leaves the home folder itself in place.
    ASSERT_TRUE(QFile::remove(dir_.filePath("home/tolvane.ini")));
    start(first_);
    // The program has to end by itself: nobody is there to answer a box.
    ASSERT_TRUE(first_.waitForFinished(15000)) << trace().join('|').toStdString();
    EXPECT_EQ(first_.exitCode(), 1);
    EXPECT_TRUE(trace().contains("start: client settings missing")) << trace().join('|').toStdString();
    EXPECT_TRUE(first_.readAllStandardError().contains("GoogleClientId")) << "the box names the settings";
}

} // namespace
