#pragma once
// A program run as the user runs it: the built tolvane started as a separate process, headless, in
// a fresh home folder whose settings point every host at the fakes served here (RoadFakes), one run
// after the other in the same home. The program is watched from outside only: through its trace
// file and request files (core/trace.h), the files in its home folder and what the fakes received.

#include "fakes/road_fakes.h"
#include "core/data.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "platform/inifile.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace road {

constexpr const char *GoogleAccount = RoadFakes::GoogleAccount;

// Every wait is bounded generously: the program starts a browser and the machine may be loaded.
constexpr int StartMs = 60000;
constexpr int PollMs = 20000;

inline std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// One program run after the other in one home folder, against the fakes, watched from outside.
class RoadRun : public ::testing::Test {
protected:
    // The home folder written for the fakes, and a private runtime folder.
    void prepareHome()
    {
        ASSERT_TRUE(home.ok());
        ASSERT_TRUE(run.isValid());
        QFile::setPermissions(run.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(fakes.writeHome(home.path()));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    void startProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIRELLON_HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", run.path());
        env.insert("MIRELLON_TRACE", tracePath());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        for (const QString &key : extraEnv.keys()) env.insert(key, extraEnv.value(key));
        program.setProcessEnvironment(env);
        program.setProgram(QStringLiteral(MIRELLON_TOLVANE));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    QString tracePath() const { return run.filePath("trace.txt"); }
    std::vector<std::string> trace() const
    {
        QFile f(tracePath());
        std::vector<std::string> lines;
        if (!f.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(line.toStdString());
        return lines;
    }
    int count(const std::string &prefix) const
    {
        int n = 0;
        for (const std::string &line : trace()) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    // Lines that are exactly this one (a prefix count takes "daumer2" for "daumer").
    int lines(const std::string &line) const
    {
        const std::vector<std::string> all = trace();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    // The start of a run: until its first evaluation and the poll timer armed after it.
    bool started(int evaluationsBefore, int armedBefore)
    {
        return waitFor([&] { return count("evaluation:") > evaluationsBefore && count("poll timer armed") > armedBefore; },
                       StartMs);
    }
    // The exit as through the tray menu; true when the program ended by itself with code 0.
    bool exitProgram()
    {
        QFile request(tracePath() + ".exit");
        if (!request.open(QIODevice::WriteOnly)) return false;
        request.close();
        return program.waitForFinished(PollMs) && program.exitStatus() == QProcess::NormalExit &&
               program.exitCode() == 0;
    }
    std::string traceText() const
    {
        std::string all;
        for (const std::string &line : trace()) all += line + " | ";
        return all;
    }
    // Polls until the condition holds, the program ends or the time is up; true when it holds.
    bool waitFor(const std::function<bool()> &condition, int ms)
    {
        fakes::runUntil([&] { return condition() || program.state() == QProcess::NotRunning; }, ms);
        return condition();
    }
    // Asks the running program for a poll now and waits until it has evaluated and armed its timer.
    bool pollNow()
    {
        const int evaluations = count("evaluation:");
        const int armed = count("poll timer armed");
        QFile request(tracePath() + ".poll");
        if (!request.open(QIODevice::WriteOnly)) return false;
        request.close();
        return waitFor([&] { return count("evaluation:") > evaluations && count("poll timer armed") > armed; }, PollMs);
    }
    // The lines of a CP949 file of the home folder (its name relative to the folder), empty ones
    // left out; none when there is no such file.
    std::vector<std::string> homeFileLines(const QString &name) const
    {
        QFile f(home.path() + "/" + name);
        std::vector<std::string> lines;
        if (!f.open(QIODevice::ReadOnly)) return lines;
        for (const std::string &line : text::splitLines(text::fromCp949(f.readAll().toStdString())))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> smsout() const { return homeFileLines("smsout.dat"); }
    // Writes a request with its content (beside its name and renamed, so that it is never read
    // half-written) and waits until the trace has one more line starting with `told`.
    bool request(const char *suffix, const std::string &content, const std::string &told)
    {
        const int before = count(told);
        QSaveFile f(tracePath() + suffix);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QByteArray::fromStdString(content + "\n"));
        if (!f.commit()) return false;
        return waitFor([&] { return count(told) > before; }, PollMs);
    }
    // Clicks the named control of the open windows, again while the window it belongs to is still
    // opening; true once the click was taken.
    bool click(const std::string &control) { return act(".click", control, control, "click requested: ", "clicking: "); }
    // Types the text into the named control of the open windows, again while its window is opening.
    bool type(const std::string &control, const std::string &text)
    {
        return act(".type", control + "\n" + text, control, "type requested: ", "typed: ");
    }
    // Makes the request until the program tells it was done (its answer is traced with the request).
    bool act(const char *suffix, const std::string &content, const std::string &control, const std::string &asked,
             const std::string &done)
    {
        const std::int64_t deadline = nowMs() + StartMs;
        const int before = count(done + control);
        while (nowMs() < deadline && program.state() == QProcess::Running) {
            if (!request(suffix, content, asked + control)) return false;
            if (count(done + control) > before) return true;
        }
        return false;
    }
    // ---- choosing in a control, reading what a control shows ----
    // Chooses in the named control of the open windows (a menu item with an empty choice, a tab by
    // its number, a table cell "row,column"), again while its window is opening.
    bool choose(const std::string &control, const std::string &choice)
    {
        return act(".choose", control + "\n" + choice, control, "choose requested: ", "choosing: ");
    }
    // What the named control of the open windows shows, as the program told it; nullopt when it
    // could not be read.
    std::optional<std::string> read(const std::string &control)
    {
        const std::string told = "shows: " + control + ": ", refused = "error: cannot read " + control;
        const int before = count(told), refusedBefore = count(refused);
        if (!request(".read", control, "read requested: " + control)) return std::nullopt;
        if (!waitFor([&] { return count(told) > before || count(refused) > refusedBefore; }, PollMs)) return std::nullopt;
        std::string last;
        for (const std::string &line : trace())
            if (line.rfind(told, 0) == 0) last = line.substr(told.size());
        if (count(told) <= before) return std::nullopt;
        return last;
    }
    // ---- end of choosing and reading ----

    int cafeReads(const std::string &path) const { return static_cast<int>(daum.api.requests("GET", path).size()); }


    TempHome home;
    QTemporaryDir run;
    RoadFakes fakes;
    FakeGooglePages &google = fakes.google;
    FakeDaumPages &daum = fakes.daum;
    FakeDaumCafe &cafe = fakes.cafe;
    FakeGoogleCalendar &calendar = fakes.calendar;
    QProcess program;
    std::int64_t launched = 0; // when the program was started
    QProcessEnvironment extraEnv; // added to the program's environment
};

} // namespace road
