/*
 * Works out where the program keeps its data, creates those folders with access for the user
 * alone, and removes or replaces files in them. Folder paths are computed afresh from the
 * environment on each call, so no state is cached here. Deletion works through open folder
 * descriptors and names relative to them, and it treats an entry that is already gone as success.
 * File replacement goes through a temporary sibling, so a failed write leaves the old file in
 * place. Failures come back as false, in some functions with a text in an optional error string.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace paths {
namespace {

void setError(std::string *error, const std::string &what, int err)
{
    if (error) *error = what + ": " + std::strerror(err);
}

// An unset variable and an empty one give the same result, so callers test only for empty.
std::string envValue(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Empty parts are skipped: "/a//b/" gives "a" and "b", and "/" gives an empty list.
std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Compares whole components, so a name like "a..b" does not count.
bool hasDotDot(const std::string &path)
{
    for (const auto &p : components(path))
        if (p == "..") return true;
    return false;
}

// Lexical clean of an absolute path: repeated "/" and "." dropped, ".." takes one level off.
std::string cleanAbsolute(const std::string &path)
{
    // "/a/./b/../c" becomes "/a/c", and ".." at the top is dropped, so "/.." becomes "/". The disk
    // is not consulted, so links are not resolved.
    std::vector<std::string> kept;
    for (const auto &p : components(path)) {
        if (p == ".") continue;
        if (p == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(p);
    }
    std::string out;
    for (const auto &p : kept) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string currentDirectory()
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        // ERANGE means the buffer is too small and is retried at double size; another failure,
        // such as a deleted current directory, falls back to "/".
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string makeAbsolute(const std::string &path)
{
    return cleanAbsolute(path[0] == '/' ? path : currentDirectory() + "/" + path);
}

std::string userHome()
{
    std::string home = envValue("HOME");
    if (!home.empty()) return home;
    // The strings in pw point into this buffer, so the result is copied into a std::string before
    // the buffer goes.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// Creates the folder and its missing parents, each new one mode 0700.
bool makeFolders(const std::string &path, std::string *error)
{
    std::string prefix;
    for (const auto &p : components(path)) {
        prefix += "/" + p;
        if (mkdir(prefix.c_str(), 0700) == 0) {
            // Only folders made here are changed; those that existed keep their mode.
            chmod(prefix.c_str(), 0700); // whatever the umask
        } else if (errno != EEXIST) {
            setError(error, "cannot create " + prefix, errno);
            return false;
        }
    }
    struct stat st {};
    // EEXIST above is also what a plain file of that name gives, so the end result is checked.
    // stat follows links, so a link to a folder is accepted.
    if (stat(path.c_str(), &st) != 0) {
        setError(error, "cannot use " + path, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, path + " is not a folder", ENOTDIR);
        return false;
    }
    return true;
}

// Removes everything inside the open folder, staying on its file system.
bool removeContents(int dirFd, dev_t device)
{
    // closedir closes the descriptor it was given. Listing through a duplicate keeps dirFd open
    // for the calls below.
    const int listFd = dup(dirFd);
    if (listFd < 0) return false;
    DIR *dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    // The names are collected first, so removing entries cannot disturb a listing in progress.
    std::vector<std::string> names;
    while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);

    bool ok = true;
    for (const auto &name : names) {
        struct stat st {};
        // A link is looked at as itself and removed as an entry; what it points to is left alone.
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
            continue;
        }
        // A folder on another device is a mount point. It stays, the result becomes false, and the
        // remaining names are still handled.
        if (st.st_dev != device) {
            ok = false;
            continue;
        }
        // O_NOFOLLOW makes this fail if the folder has been replaced by a link since it was looked
        // at.
        const int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            ok = false;
            continue;
        }
        if (!removeContents(sub, device)) ok = false;
        close(sub);
        // Works only on an empty folder, so anything left inside also keeps its parents in place.
        if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    }
    return ok;
}

} // namespace

// MIRELLON_HOME comes first and may be relative. XDG_DATA_HOME counts only when absolute; a
// relative one is passed over for the default under the user's home.
std::string homeFolder()
{
    const std::string own = envValue("MIRELLON_HOME");
    if (!own.empty()) return makeAbsolute(own);
    const std::string xdg = envValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') return cleanAbsolute(xdg + "/mirellon");
    return makeAbsolute(userHome() + "/.local/share/mirellon");
}

bool ensureHomeFolder(std::string *error)
{
    return makeFolders(homeFolder(), error);
}

bool enterHomeFolder(std::string *error)
{
    if (!ensureHomeFolder(error)) return false;
    const std::string home = homeFolder();
    if (chdir(home.c_str()) != 0) {
        setError(error, "cannot change into " + home, errno);
        return false;
    }
    return true;
}

std::string googleFolder()
{
    return homeFolder() + "/google";
}

bool ensureGoogleFolder(std::string *error)
{
    if (!ensureHomeFolder(error)) return false;
    const std::string path = googleFolder();
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + path, errno);
        return false;
    }
    // A link under this name is refused instead of followed. The mode is then set through the
    // descriptor, so it reaches the very folder that was opened, including one that existed
    // before.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot use " + path, errno);
        return false;
    }
    const bool ok = fchmod(fd, 0700) == 0;
    if (!ok) setError(error, "cannot protect " + path, errno);
    close(fd);
    return ok;
}

bool removeGoogleFolder()
{
    const std::string path = googleFolder();
    // With root and target the same, the folder itself goes along with its contents.
    return removeTreeWithin(path, path);
}

bool removeTreeWithin(const std::string &root, const std::string &target)
{
    if (root.empty() || root[0] != '/' || target.empty() || target[0] != '/') return false;
    // Cleaning resolves ".." by text alone, which can name a different folder than the disk does
    // when links are involved, so such paths are refused beforehand.
    if (hasDotDot(root) || hasDotDot(target)) return false;
    const std::string r = cleanAbsolute(root);
    const std::string t = cleanAbsolute(target);
    if (r == "/") return false;
    // The added "/" makes the match end at a component: for root "/a/go", "/a/go/x" passes and
    // "/a/gone" does not.
    if (t != r && t.compare(0, r.size() + 1, r + "/") != 0) return false;

    const int rootFd = open(r.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing root means there is nothing to remove, which is success; a link or a plain file in
    // its place is a failure.
    if (rootFd < 0) return errno == ENOENT;
    struct stat rootStat {};
    if (fstat(rootFd, &rootStat) != 0) {
        close(rootFd);
        return false;
    }
    const dev_t device = rootStat.st_dev;

    if (t == r) {
        bool ok = removeContents(rootFd, device);
        close(rootFd);
        if (rmdir(r.c_str()) != 0 && errno != ENOENT) ok = false;
        return ok;
    }

    // Walk down to the parent of the target without following links.
    const std::vector<std::string> below = components(t.substr(r.size()));
    // Takes over rootFd. Each step closes the folder it leaves, so a single descriptor is open
    // during the walk and is closed at the end.
    int parentFd = rootFd;
    // Stops one short of the last component: for root "/r" and target "/r/a/b" it opens "a" and
    // leaves "b" as the name to remove.
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
        const int next = openat(parentFd, below[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because close may overwrite errno.
        const int err = errno;
        close(parentFd);
        if (next < 0) return err == ENOENT;
        parentFd = next;
    }
    const std::string &last = below.back();
    bool ok = true;
    struct stat st {};
    if (fstatat(parentFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = errno == ENOENT;
    } else if (!S_ISDIR(st.st_mode)) {
        ok = unlinkat(parentFd, last.c_str(), 0) == 0 || errno == ENOENT;
    } else if (st.st_dev != device) {
        ok = false;
    } else {
        const int fd = openat(parentFd, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
        } else {
            ok = removeContents(fd, device);
            close(fd);
            if (unlinkat(parentFd, last.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
        }
    }
    close(parentFd);
    return ok;
}

std::string documentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) docs = QDir::homePath();
    return QFile::encodeName(docs).toStdString();
}

std::string sanitizeFileName(std::string_view name, std::size_t maxBytes)
{
    // Keeps the limit between 1 and 255 bytes, the usual longest file name on Linux.
    maxBytes = std::max<std::size_t>(1, std::min<std::size_t>(maxBytes, 255));
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and would pass for
        // control characters without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') out += '_';
        else out += ch;
    }
    // Leading dots and blanks go, so the result is never "." or ".." or a hidden name: "../x"
    // first becomes ".._x", then "_x".
    std::size_t start = 0;
    while (start < out.size() && (out[start] == ' ' || out[start] == '.')) ++start;
    out.erase(0, start);
    if (out.size() > maxBytes) {
        // Moves the cut back to the start of a UTF-8 character. For "aé" (3 bytes) with a limit of
        // 2, byte 2 is a continuation byte, so the cut moves to 1 and "a" remains.
        std::size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return std::string(1, '_');
    return out;
}

bool writeFileAtomic(const std::string &path, std::string_view bytes, mode_t mode, std::string *error)
{
    if (path.empty()) {
        setError(error, "no file name", EINVAL);
        return false;
    }
    const std::size_t slash = path.rfind('/');
    // The temporary file must share the target's folder, as rename cannot cross file systems. "f"
    // gives ".", "/f" gives "/" and "/a/f" gives "/a".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        setError(error, path + " names a folder", EISDIR);
        return false;
    }
    // Leaves room for the dot in front and the seven-character suffix: at most 208 bytes.
    if (base.size() > 200) base.resize(200);
    std::string temp = dir + "/." + base + ".XXXXXX";
    // Fills in the X characters inside temp itself, which is then the name to rename or unlink.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a file beside " + path, errno);
        return false;
    }
    bool ok = fchmod(fd, mode) == 0;
    int err = ok ? 0 : errno;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // write may take only part of the data, so the loop goes on from done; an interrupted call
        // is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            err = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (ok && fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    // Closes after a failure too, but the first error is the one reported.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // Replaces the target in one step: a reader finds either the old file or the complete new one.
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        setError(error, "cannot write " + path, err);
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Its result is not checked,
    // since the file has already been replaced.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

} // namespace paths
