/*
 * Reads and writes an INI file stored in CP949 while callers work with UTF-8. The file is held as
 * a list of lines, each with its raw bytes, so that comments and unknown lines survive a rewrite.
 * Readers and writers first call refresh, which reloads the list when the file's stamp has
 * changed. Writers edit a copy of the list and hand it to save, which replaces the file and only
 * then the cached list.
 */
#include "platform/inifile.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the argument, so the text behind it must outlive the result.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only and ignores the locale; the bytes of multi-byte UTF-8 characters are
// compared exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool hasLineBreakOrNul(std::string_view s)
{
    // The length 3 is needed to include the NUL in the set.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accepts only names that parseLine would read back unchanged: outer blanks would be trimmed away,
// and a line break would split the header.
bool validSection(std::string_view s)
{
    return !s.empty() && trimmed(s).size() == s.size() && s.find(']') == std::string_view::npos &&
           !hasLineBreakOrNul(s);
}

bool validKey(std::string_view k)
{
    // A leading ';' would turn the line into a comment and a leading '[' into a section, while '='
    // would move the split between key and value.
    return !k.empty() && trimmed(k).size() == k.size() && k.find('=') == std::string_view::npos &&
           k.front() != ';' && k.front() != '[' && !hasLineBreakOrNul(k);
}

// Decimal, or hexadecimal after "$" or "0x", with an optional sign; 32-bit.
std::optional<int> parseInteger(std::string_view s)
{
    // Examples: " 12 " gives 12, "-$10" gives -16, and "0x" alone gives nothing, because it is too
    // short for the prefix and 'x' is no decimal digit.
    s = trimmed(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    long long v = 0;
    for (const char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
        // Checked after each digit, so v stays within 32 bits before the next multiplication and
        // cannot overflow long long however long the text is.
        if (v > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal covers the 32 bits: $FFFFFFFF is -1.
        auto bits = static_cast<std::uint32_t>(v);
        // Two's complement negation on unsigned bits, which avoids signed overflow: for $10 the
        // bits become 0xFFFFFFF0, that is -16.
        if (negative) bits = ~bits + 1;
        return static_cast<int>(bits);
    }
    if (negative) v = -v;
    // Decimal has to fit a signed int: 2147483648 is refused, -2147483648 is accepted.
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

// Returns 0 or the error number.
int readWholeFile(const std::string &name, std::string &out)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    out.clear();
    char buf[65536];
    int err = 0;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is repeated and not reported as an error.
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return err;
}

bool isBlankLine(const std::string &raw)
{
    return trimmed(raw).empty();
}

} // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

// Sorts one line into section, key or neither. A line that is neither comes back with just its raw
// bytes, which is enough for save to write it out again.
IniFile::Line IniFile::parseLine(std::string raw)
{
    Line line;
    const std::string utf8 = text::fromCp949(raw);
    line.raw = std::move(raw);
    const std::string_view s = trimmed(utf8);
    if (s.empty() || s.front() == ';') return line;
    if (s.front() == '[') {
        // Takes the last ']', so text after it is ignored. Without one the line is no header, and
        // the keys below it still count to the section above.
        const std::size_t close = s.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::Section;
            line.name = std::string(trimmed(s.substr(1, close - 1)));
        }
        return line;
    }
    const std::size_t eq = utf8.find('=');
    if (eq == std::string::npos) return line;
    const std::string_view key = trimmed(std::string_view(utf8).substr(0, eq));
    if (key.empty()) return line;
    line.kind = Kind::Key;
    line.name = std::string(key);
    // Only the key is trimmed: "a = 1" gives the key "a" and the value " 1".
    line.value = utf8.substr(eq + 1);
    return line;
}

IniFile::Stamp IniFile::currentStamp() const
{
    Stamp s;
    struct stat st {};
    if (stat(fileName_.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds are joined into one number, so that two changes within the same
    // second can still differ.
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

void IniFile::refresh() const
{
    // The stamp is taken before the file is read. If the file changes in between, the stored stamp
    // is the older one and the next call loads again.
    const Stamp now = currentStamp();
    if (loaded_ && now == stamp_) return;
    lines_.clear();
    unreadable_ = false;
    if (now.exists) {
        std::string bytes;
        const int err = readWholeFile(fileName_, bytes);
        if (err == 0) {
            for (auto &raw : text::splitLines(bytes)) lines_.push_back(parseLine(std::move(raw)));
        } else {
            // A file removed between stat and open counts as missing. Other errors set the flag
            // that makes the writers refuse, since saving the empty list would wipe the file's
            // contents.
            unreadable_ = err != ENOENT;
        }
    }
    stamp_ = now;
    loaded_ = true;
}

bool IniFile::save(const std::vector<Line> &lines)
{
    std::string bytes;
    for (const auto &l : lines) {
        bytes += l.raw;
        bytes += "\r\n";
    }
    if (!paths::writeFileAtomic(fileName_, bytes, 0600)) return false;
    // Updated only after the write succeeded, so a failure leaves the cache as it was. The new
    // stamp spares the next refresh from reloading our own write.
    lines_ = lines;
    stamp_ = currentStamp();
    return true;
}

// Finds the first section of that name. begin is the index of its header and end the index after
// its last line: for "[A]", "x=1", "", "[B]" section A gives 0 and 3.
bool IniFile::findSection(std::string_view section, std::size_t &begin, std::size_t &end) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !sameName(lines_[i].name, section)) continue;
        begin = i;
        end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
        return true;
    }
    return false;
}

std::size_t IniFile::findKey(std::size_t begin, std::size_t end, std::string_view key) const
{
    // Starts after begin, because that index is the section header. The first of several equal
    // keys wins.
    for (std::size_t i = begin + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Key && sameName(lines_[i].name, key)) return i;
    return std::string::npos;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const
{
    refresh();
    std::size_t begin = 0, end = 0;
    if (findSection(section, begin, end)) {
        const std::size_t k = findKey(begin, end, key);
        if (k != std::string::npos) return lines_[k].value;
    }
    return std::string(def);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const
{
    refresh();
    std::size_t begin = 0, end = 0;
    if (!findSection(section, begin, end)) return def;
    const std::size_t k = findKey(begin, end, key);
    if (k == std::string::npos) return def;
    // Text that is no valid integer is treated like a missing key and gives the default.
    return parseInteger(lines_[k].value).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const
{
    // Goes through readInteger, so any non-zero number is true, while a word such as "true" gives
    // the default.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!validSection(section) || !validKey(key)) return false;
    refresh();
    if (unreadable_) return false;

    std::string clean(value);
    // Line breaks become blanks, so that a value cannot add lines of its own to the file.
    for (char &c : clean)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';

    // The indexes found in lines_ below are valid for this copy too, as long as nothing has been
    // inserted.
    std::vector<Line> lines = lines_;
    std::size_t begin = 0, end = 0;
    if (findSection(section, begin, end)) {
        const std::size_t k = findKey(begin, end, key);
        if (k != std::string::npos) {
            // Keeps the spelling of the key as it is in the file, but blanks around the key are
            // dropped.
            lines[k] = parseLine(text::toCp949(lines[k].name + "=" + clean));
        } else {
            // After the section's last line that is not blank, so the blank lines before the
            // next section stay where they are.
            std::size_t at = begin + 1;
            // With "[A]", "x=1", "", "[B]" at ends as 2, so the new key lands between "x=1" and
            // the blank line.
            for (std::size_t i = begin + 1; i < end; ++i)
                if (!isBlankLine(lines[i].raw)) at = i + 1;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                         parseLine(text::toCp949(std::string(key) + "=" + clean)));
        }
    } else {
        // Sets a new section off with a blank line, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !isBlankLine(lines.back().raw)) lines.push_back(parseLine(std::string()));
        lines.push_back(parseLine(text::toCp949("[" + std::string(section) + "]")));
        lines.push_back(parseLine(text::toCp949(std::string(key) + "=" + clean)));
    }
    return save(lines);
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int value)
{
    return writeString(section, key, std::to_string(value));
}

bool IniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    return writeString(section, key, value ? "1" : "0");
}

bool IniFile::sectionExists(std::string_view section) const
{
    // A section whose header is followed by no keys counts as not existing.
    return !readSection(section).empty();
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const
{
    refresh();
    std::size_t begin = 0, end = 0;
    return findSection(section, begin, end) && findKey(begin, end, key) != std::string::npos;
}

std::vector<std::string> IniFile::readSection(std::string_view section) const
{
    refresh();
    std::vector<std::string> keys;
    std::size_t begin = 0, end = 0;
    if (!findSection(section, begin, end)) return keys;
    for (std::size_t i = begin + 1; i < end; ++i) {
        // Looks for the same name earlier in the section, so a repeated key is listed once, in its
        // first spelling.
        if (lines_[i].kind != Kind::Key || findKey(begin, i, lines_[i].name) != std::string::npos) continue;
        keys.push_back(lines_[i].name);
    }
    return keys;
}

bool IniFile::eraseSection(std::string_view section)
{
    refresh();
    if (unreadable_) return false;
    std::vector<Line> lines;
    bool inErased = false, erased = false;
    for (const auto &l : lines_) {
        // Re-evaluated at each header, so repeated sections of the same name go as well, together
        // with their comments. Lines before the first header are kept.
        if (l.kind == Kind::Section) inErased = sameName(l.name, section);
        if (inErased) {
            erased = true;
            continue;
        }
        lines.push_back(l);
    }
    // When nothing matched, the file is not rewritten and the call still succeeds.
    return !erased || save(lines);
}

bool IniFile::deleteKey(std::string_view section, std::string_view key)
{
    refresh();
    if (unreadable_) return false;
    std::size_t begin = 0, end = 0;
    if (!findSection(section, begin, end)) return true;
    std::vector<Line> lines;
    bool removed = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // Removes each occurrence of the key within the section; dropping only the first would
        // bring a later duplicate into effect.
        if (i > begin && i < end && lines_[i].kind == Kind::Key && sameName(lines_[i].name, key)) {
            removed = true;
            continue;
        }
        lines.push_back(lines_[i]);
    }
    return !removed || save(lines);
}
