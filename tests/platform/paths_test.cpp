/*
 * Checks where the program's folders lie, how they are created and removed, how file names are
 * cleaned and how files are replaced, with real files and links under a temporary directory.
 * PathsTest points HOME into that directory and unsets the two variables that would override it,
 * so the user's own folders stay out of play. Environment and current directory belong to the
 * whole process, so EnvGuard and CwdGuard put them back when the fixture ends. The helpers for
 * mode and existence use lstat and thus see a link itself, not its target.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    void set(const char *name, const std::optional<std::string> &value)
    {
        // Only the first change of a name saves the old value; a later one would save what the
        // test itself had set. An empty optional means the variable was unset, which differs from
        // set to an empty string.
        if (!saved_.count(name)) {
            const char *old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvGuard()
    {
        for (const auto &[name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Keeps the current directory of the test process.
class CwdGuard {
public:
    CwdGuard() : cwd_(QDir::currentPath()) {}
    ~CwdGuard() { QDir::setCurrent(cwd_); }

private:
    QString cwd_;
};

// Returns 0 when the path does not exist. The mask keeps the set-id and sticky bits, so a result
// of 0700 also means that none of them is set.
mode_t modeOf(const std::string &path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void touch(const std::string &path, const std::string &content = "x")
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Resolved because the temporary directory may lie behind a link, while
        // QDir::currentPath() reports the path without links.
        base = QDir(tmp.path()).canonicalPath().toStdString();
        env.set("MIRELLON_HOME", std::nullopt);
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("HOME", base + "/user");
    }

    // The order matters: members are destroyed in reverse, so cwd leaves the temporary directory
    // and env restores the variables before tmp deletes it.
    QTemporaryDir tmp;
    std::string base;
    EnvGuard env;
    CwdGuard cwd;
};

TEST_F(PathsTest, HomeFolderFollowsTheEnvironment)
{
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(base)));
    // MIRELLON_HOME comes first and gets no /mirellon added; then an absolute XDG_DATA_HOME with
    // /mirellon added; then the default below HOME. An empty variable counts as unset.
    struct Case {
        std::optional<std::string> own, xdg;
        std::string expected;
    } cases[] = {
        {base + "/own/", base + "/data", base + "/own"},
        {"own", std::nullopt, base + "/own"}, // relative to the current directory
        {"", base + "/data", base + "/data/mirellon"},
        {std::nullopt, base + "/data", base + "/data/mirellon"},
        {std::nullopt, "relative/data", base + "/user/.local/share/mirellon"}, // not absolute: ignored
        {std::nullopt, "", base + "/user/.local/share/mirellon"},
        {std::nullopt, std::nullopt, base + "/user/.local/share/mirellon"},
    };
    for (const auto &c : cases) {
        env.set("MIRELLON_HOME", c.own);
        env.set("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(paths::homeFolder(), c.expected) << c.own.value_or("(unset)") << " " << c.xdg.value_or("(unset)");
        EXPECT_EQ(paths::googleFolder(), c.expected + "/google");
    }
}

TEST_F(PathsTest, EnterHomeFolderCreatesItPrivateAndChangesIntoIt)
{
    env.set("XDG_DATA_HOME", base + "/deep/data");
    // With no mask, 0700 has to come from the function itself and not from the process. The old
    // mask goes back before the assertion, which may leave the test.
    const mode_t oldMask = umask(0);
    std::string error;
    const bool entered = paths::enterHomeFolder(&error);
    umask(oldMask);
    ASSERT_TRUE(entered) << error;
    const std::string home = base + "/deep/data/mirellon";
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(modeOf(base + "/deep"), 0700u); // missing parents are private too
    EXPECT_EQ(QDir::currentPath().toStdString(), home);
    // A relative name, so it lands in home only if the current directory really changed.
    touch("tolvane.ini");
    EXPECT_TRUE(exists(home + "/tolvane.ini"));

    // An existing folder is used as it is.
    const std::string own = base + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    env.set("MIRELLON_HOME", own);
    ASSERT_TRUE(paths::enterHomeFolder());
    EXPECT_EQ(QDir::currentPath().toStdString(), own);
    EXPECT_EQ(modeOf(own), 0755u);

    // A file in the way is reported.
    touch(base + "/file");
    env.set("MIRELLON_HOME", base + "/file");
    error.clear();
    EXPECT_FALSE(paths::enterHomeFolder(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(QDir::currentPath().toStdString(), own);
}

TEST_F(PathsTest, GoogleFolderIsPrivateAndRemovedWithoutFollowingLinks)
{
    env.set("MIRELLON_HOME", base + "/home");
    const std::string google = base + "/home/google";
    const std::string outside = base + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    touch(outside + "/keep.txt", "precious");

    ASSERT_TRUE(paths::ensureGoogleFolder());
    EXPECT_EQ(modeOf(google), 0700u);
    // Loosened on purpose: unlike the home folder, an existing google folder is tightened to 0700
    // again.
    ASSERT_EQ(chmod(google.c_str(), 0755), 0);
    ASSERT_TRUE(paths::ensureGoogleFolder());
    EXPECT_EQ(modeOf(google), 0700u);

    ASSERT_EQ(mkdir((google + "/sub").c_str(), 0700), 0);
    touch(google + "/request.xml");
    touch(google + "/sub/.hidden");
    // One link to a folder and one to a file: removal must delete the links and leave what they
    // point to.
    ASSERT_EQ(symlink(outside.c_str(), (google + "/sub/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (google + "/file-link").c_str()), 0);
    EXPECT_TRUE(paths::removeGoogleFolder());
    EXPECT_FALSE(exists(google));
    EXPECT_EQ(contentOf(outside + "/keep.txt"), "precious");
    EXPECT_TRUE(paths::removeGoogleFolder()); // already gone

    // The working folder replaced by a link to elsewhere is neither used nor emptied.
    ASSERT_EQ(symlink(outside.c_str(), google.c_str()), 0);
    EXPECT_FALSE(paths::ensureGoogleFolder());
    EXPECT_FALSE(paths::removeGoogleFolder());
    EXPECT_EQ(contentOf(outside + "/keep.txt"), "precious");
    EXPECT_EQ(modeOf(outside), 0700u);
}

TEST_F(PathsTest, GuardedRemovalRefusesEverythingOutsideItsRoot)
{
    const std::string root = base + "/g";
    const std::string sibling = base + "/gx"; // shares the root's name as a prefix
    const std::string outside = base + "/outside";
    for (const auto &d : {root, root + "/a", root + "/a/b", sibling, outside}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    touch(root + "/a/b/f");
    touch(sibling + "/f");
    touch(outside + "/f");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/out").c_str()), 0);

    // Pairs of root and target. A root must be absolute and not / itself; a target must lie at or
    // below it by whole components, since /gx begins with the text /g without being inside it.
    // Paths with .. are refused even where they would resolve to a place inside, as in root/a/..
    // with root/a.
    const std::pair<std::string, std::string> refused[] = {
        {"/", "/"},
        {"//", "/tmp"},
        {"", root},
        {"relative/g", "relative/g"},
        {root, ""},
        {root, sibling},
        {root, outside},
        {root, root + "/../outside"},
        {root + "/a/..", root + "/a"},
        {root, root + "/out/f"},  // through a link that leads out
        {root + "/out", root + "/out"}, // the root itself a link
    };
    for (const auto &[r, t] : refused) EXPECT_FALSE(paths::removeTreeWithin(r, t)) << r << " | " << t;
    EXPECT_TRUE(exists(root + "/a/b/f"));
    EXPECT_TRUE(exists(sibling + "/f"));
    EXPECT_TRUE(exists(outside + "/f"));

    EXPECT_TRUE(paths::removeTreeWithin(root, root + "//a/b/"));
    EXPECT_FALSE(exists(root + "/a/b"));
    EXPECT_TRUE(exists(root + "/a"));
    EXPECT_TRUE(paths::removeTreeWithin(root, root + "/out")); // a link inside goes as a link
    EXPECT_FALSE(exists(root + "/out"));
    EXPECT_TRUE(exists(outside + "/f"));
    // Nothing there to remove counts as success, even when the parent is missing too.
    EXPECT_TRUE(paths::removeTreeWithin(root, root + "/missing/deeper"));
    EXPECT_TRUE(paths::removeTreeWithin(root, root));
    EXPECT_FALSE(exists(root));
    EXPECT_TRUE(exists(sibling + "/f"));
}

TEST_F(PathsTest, DocumentsFolderFollowsTheDesktopSetting)
{
    const std::string config = base + "/config";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base + "/user/문서")));
    touch(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/문서\"\n");
    // EnvGuard saves this name on first use, so it is restored although SetUp does not set it.
    // $HOME in the file stands for base/user.
    env.set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(paths::documentsFolder(), base + "/user/문서");
}

TEST(Paths, SanitizedNamesStayOneComponent)
{
    // The limit counts bytes of UTF-8: 가나다 takes 9, and a limit of 7 leaves two characters of 3
    // bytes each. Slashes become underscores and leading dots go, so ../../etc/passwd turns into
    // .._.._etc_passwd and then _.._etc_passwd. A name left empty becomes _, and 255 is the
    // ceiling even when 1000 is passed.
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"메모 2024", 200, "메모 2024"},
        {"../../etc/passwd", 200, "_.._etc_passwd"},
        {"..", 200, "_"},
        {".", 200, "_"},
        {"", 200, "_"},
        {" . .hidden", 200, "hidden"},
        {std::string("a\0b", 3), 200, "a_b"},
        {"a\\b\tc\nd\x7f", 200, "a_b_c_d_"},
        {"name  ", 200, "name"},
        {"abcdefg", 5, "abcde"},
        {"가나다", 7, "가나"},   // never half a character
        {"ab 가", 4, "ab"},     // cut, then the blank at the end dropped
        {std::string(300, 'x'), 1000, std::string(255, 'x')},
    };
    for (const auto &c : cases) EXPECT_EQ(paths::sanitizeFileName(c.in, c.max), c.out) << c.in;
}

TEST_F(PathsTest, AtomicWriteReplacesOnlyTheNamedFile)
{
    const std::string target = base + "/outside.txt";
    const std::string link = base + "/data.txt";
    touch(target, "original");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    ASSERT_TRUE(paths::writeFileAtomic(link, "new", 0600));
    EXPECT_EQ(contentOf(link), "new");
    EXPECT_EQ(contentOf(target), "original"); // the link was replaced, its target left alone
    EXPECT_EQ(modeOf(link), 0600u);
    ASSERT_TRUE(paths::writeFileAtomic(link, "newer", 0644));
    EXPECT_EQ(modeOf(link), 0644u);
    EXPECT_EQ(contentOf(link), "newer");

    std::string error;
    EXPECT_FALSE(paths::writeFileAtomic(base + "/missing/data.txt", "x", 0600, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(paths::writeFileAtomic(base + "/", "x"));
    // Hidden entries are listed as well, so a work file left by a failed write would show.
    EXPECT_EQ(QDir(QString::fromStdString(base)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"data.txt", "outside.txt"}));
}

} // namespace
