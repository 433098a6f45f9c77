/*
 * Checks switching autostart on and off through a desktop entry, and the quoting of the path in
 * its Exec line. The fixture points XDG_CONFIG_HOME at a temporary folder before SetAutoStart is
 * called, so the user's own autostart folder stays out of it. Files are then read back from disk
 * and compared.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A temporary XDG_CONFIG_HOME for the test; the old value comes back at the end.
class AutoStart : public ::testing::Test {
protected:
    // Both values are saved before the body overwrites the variable. had_ is needed because
    // qgetenv gives an empty array for an unset variable as well as for an empty one.
    AutoStart() : had_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), old_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }
    ~AutoStart() override
    {
        if (had_)
            qputenv("XDG_CONFIG_HOME", old_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString entry() const { return config_.path() + "/autostart/mirellon.desktop"; }
    // A file that can't be opened reads as empty, so removal is checked with QFile::exists
    // instead.
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns what follows the first "Exec=", five characters long, or an empty array if no line
    // has it.
    QByteArray execLine() const
    {
        for (const QByteArray &line : read(entry()).split('\n'))
            if (line.startsWith("Exec="))
                return line.mid(5);
        return {};
    }

    QTemporaryDir config_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST_F(AutoStart, OnWritesAnEntryThatRunsThePathOffRemovesOnlyOurs)
{
    ASSERT_TRUE(config_.isValid());
    ASSERT_EQ(AutoStartFolder(), config_.path() + "/autostart");
    // Another program's entry in the same folder.
    ASSERT_TRUE(QDir().mkpath(AutoStartFolder()));
    QFile other(AutoStartFolder() + "/other.desktop");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nExec=other\n");
    // Closed first, so the content is on disk before SetAutoStart looks at the folder.
    other.close();

    ASSERT_TRUE(SetAutoStart(true, "/opt/my apps/tolvane"));
    EXPECT_EQ(execLine(), "\"/opt/my apps/tolvane\"");
    EXPECT_TRUE(read(entry()).startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(read(entry()).contains("\nType=Application\n"));

    ASSERT_TRUE(SetAutoStart(false, "/opt/my apps/tolvane"));
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(read(AutoStartFolder() + "/other.desktop"), "[Desktop Entry]\nExec=other\n");
    // Off when there is none: nothing to do, nothing else touched.
    EXPECT_TRUE(SetAutoStart(false, "/opt/my apps/tolvane"));
    EXPECT_TRUE(QFile::exists(AutoStartFolder() + "/other.desktop"));
}

TEST_F(AutoStart, AFileOfOurNameThatWeDidNotWriteStays)
{
    ASSERT_TRUE(QDir().mkpath(AutoStartFolder()));
    QFile own(entry());
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("[Desktop Entry]\nExec=somebody-else\n");
    own.close();
    // Leaving a foreign entry in place counts as success, just as having no entry does.
    EXPECT_TRUE(SetAutoStart(false, "/usr/bin/tolvane"));
    EXPECT_EQ(read(entry()), "[Desktop Entry]\nExec=somebody-else\n");
}

// A backslash in the path grows twice: quoting makes it two, the entry's own escaping makes those
// four. A double quote becomes one backslash and the quote, then two backslashes and the quote.
TEST(DesktopExec, QuotesThePathAndEscapesWhatTheEntryFormatReserves)
{
    const struct {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/usr/bin/tolvane", "\"/usr/bin/tolvane\""},
        {"/home/kim/내 프로그램/tolvane", "\"/home/kim/내 프로그램/tolvane\""},
        // Inside the quotes ", `, $ and \ get a backslash; the entry's own escapes then double
        // every backslash, and "%" is doubled as it is no field code.
        {"/a\"b/t", "\"/a\\\\\"b/t\""},
        {"/a$b/t", "\"/a\\\\$b/t\""},
        {"/a\\b/t", "\"/a\\\\\\\\b/t\""},
        {"/100%/t", "\"/100%%/t\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopExecValue(QString::fromUtf8(c.path)).toStdString(), c.exec) << c.path;
}
