#pragma once
// Settings files in the Windows INI layout, as the old program's INI file class read and wrote them.
//
// Reading:
// - Sections and keys match without regard to ASCII case; blanks around section and key names are
//   ignored. Only the first section of a name counts, and in it the first line of a key.
// - A value is everything after the first "=" up to the end of the line, kept exactly as it is:
//   blanks at either end belong to the value (a portal password may begin or end with a blank).
// - Lines are split on CRLF, LF or CR. Lines starting with ";" are comments. Lines before the first
//   section, lines without "=" and lines with an empty key are kept but never read.
// - The file is CP949 on disk; text in memory is UTF-8. Bytes that are not CP949 read as "?".
// - A missing file reads as empty.
//
// Writing goes through to the file: every successful write call has replaced the file on disk
// (a sibling is written, then renamed over it; mode 0600) before it returns. Lines the call does
// not touch, comments, blank lines and unknown sections and keys stay as they were, byte for byte.
// Lines are written with CRLF. Before every call the file is read again when it has changed on disk
// since it was last read or written, so two objects on one file do not undo each other's writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
public:
    // Opens the file by name (relative names resolve against the current directory).
    explicit IniFile(std::string fileName);

    const std::string &fileName() const { return fileName_; }

    // The value, or `def` when the key is absent (an empty value is a value).
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // A decimal integer (blanks around it and "$" or "0x" hexadecimal allowed, 32-bit range);
    // anything else gives `def`.
    int readInteger(std::string_view section, std::string_view key, int def) const;
    // readInteger(def as 1/0) != 0: "1", "-1" and "7" are true, "0" is false, "yes" gives `def`.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // The value replaces the first line of the key, or is added at the end of its section (the
    // section is added at the end of the file when missing). CR, LF and NUL in a value become
    // blanks, so a value can never add lines. A section name that is empty or holds "]", a key that
    // is empty, holds "=", starts with ";" or "[" or has blanks at either end, and names holding
    // line breaks are refused. Returns false when refused or when the file could not be saved
    // (then the file on disk is unchanged).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInteger(std::string_view section, std::string_view key, int value);
    bool writeBool(std::string_view section, std::string_view key, bool value); // "1" / "0"

    // True when the section holds at least one key (a header alone does not count).
    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    // The keys of the section in file order, each name once.
    std::vector<std::string> readSection(std::string_view section) const;

    // Removes every section of that name with all its lines (up to the next section header).
    // Returns false only when the file could not be saved; erasing nothing is success.
    bool eraseSection(std::string_view section);
    // Removes every line of the key in the section that is read. Same result rule.
    bool deleteKey(std::string_view section, std::string_view key);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string raw;   // bytes as on disk, without the line break
        Kind kind = Kind::Other;
        std::string name;  // section or key name (UTF-8, blanks trimmed)
        std::string value; // key value (UTF-8, raw)
    };
    struct Stamp {
        bool exists = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, mtimeNs = 0;
        bool operator==(const Stamp &) const = default;
    };

    static Line parseLine(std::string raw);
    Stamp currentStamp() const;
    void refresh() const;
    bool save(const std::vector<Line> &lines);
    // Index range [begin, end) of the lines of the first section of that name; begin is the header.
    bool findSection(std::string_view section, std::size_t &begin, std::size_t &end) const;
    // Index of the first line of the key in that range, or npos.
    std::size_t findKey(std::size_t begin, std::size_t end, std::string_view key) const;

    std::string fileName_;
    mutable std::vector<Line> lines_;
    mutable Stamp stamp_;
    mutable bool loaded_ = false;
    mutable bool unreadable_ = false; // the file exists but could not be read: writes are refused
};
