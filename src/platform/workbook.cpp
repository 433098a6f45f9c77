/*
 * Reads one sheet of an .xls or .xlsx file as sparse text cells and writes one-sheet .xlsx files.
 * readActiveSheet picks the reader by the file's first bytes; both readers turn cells into text
 * and put them into a CellCollector, whose finish step fills the SheetData. Problems travel back
 * as a ReadResult made by failure, with an error kind and a detail text. On the writing side
 * SheetWriter only gathers cells, formats and sizes in maps; save builds the whole file from them,
 * so the setters must come before it.
 */
#include "platform/workbook.h"

#include "platform/datetime.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <freexl.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace workbook {

namespace {

// SheetData::cell returns a reference, so an absent cell needs an empty string that outlives the
// call.
const std::string emptyText;

// Largest part of an archive member the reader takes in (a sheet of a million rows stays far
// below it); bigger members are treated as damage rather than filling the memory.
constexpr zip_uint64_t MaxMemberBytes = 512ull * 1024 * 1024;

// Cells are collected sparsely, then cut to the bounding box of the non-empty ones.
class CellCollector {
public:
    // Drops empty values, so blank cells do not widen the bounding box. A second non-empty value
    // for the same position replaces the first.
    void put(int row, int column, std::string value)
    {
        if (value.empty() || row < 0 || column < 0) return;
        // The first cell sets all four bounds; starting from the zero defaults would wrongly pull
        // row 0 and column 0 into the box.
        if (cells_.empty()) {
            minRow_ = maxRow_ = row;
            minColumn_ = maxColumn_ = column;
        } else {
            minRow_ = std::min(minRow_, row);
            maxRow_ = std::max(maxRow_, row);
            minColumn_ = std::min(minColumn_, column);
            maxColumn_ = std::max(maxColumn_, column);
        }
        cells_[{row, column}] = std::move(value);
    }

    // Moves the cells into the sheet with positions relative to the box. Cells at (4,2) and (6,3)
    // give firstRow 4, firstColumn 2, 3 rows and 2 columns, stored under (0,0) and (2,1). The
    // collector is empty afterwards, so the next put starts new bounds.
    void finish(SheetData &sheet)
    {
        sheet.values.clear();
        if (cells_.empty()) {
            sheet.firstRow = sheet.firstColumn = sheet.rows = sheet.columns = 0;
            return;
        }
        sheet.firstRow = minRow_;
        sheet.firstColumn = minColumn_;
        sheet.rows = maxRow_ - minRow_ + 1;
        sheet.columns = maxColumn_ - minColumn_ + 1;
        for (auto &[at, value] : cells_)
            sheet.values.emplace(std::make_pair(at.first - minRow_, at.second - minColumn_), std::move(value));
        cells_.clear();
    }

private:
    std::map<std::pair<int, int>, std::string> cells_;
    int minRow_ = 0, maxRow_ = 0, minColumn_ = 0, maxColumn_ = 0;
};

ReadResult failure(ReadError error, std::string detail)
{
    ReadResult r;
    r.error = error;
    r.detail = std::move(detail);
    return r;
}

std::string twoDigits(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// A day count of the 1900 date system (the same axis as the program's own date-times for every
// date after February 1900) as date and/or time text.
std::string dateText(double serial, bool withDate, bool withTime)
{
    // Round to the second first so that 10:29:59.9996 reads as 10:30:00.
    const double rounded = std::nearbyint(serial * 86400.0) / 86400.0;
    const dt::Civil c = dt::decode(rounded);
    std::string out;
    if (withDate) {
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
        out = b;
    }
    if (withTime) {
        if (!out.empty()) out += ' ';
        out += twoDigits(c.hour) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second);
    }
    return out;
}

// ---- .xls ----

ReadResult readXls(const std::string &path)
{
    const void *handle = nullptr;
    const int opened = freexl_open(path.c_str(), &handle);
    // Holds a reference to the handle and closes it on every way out of the function, the early
    // failure returns included.
    struct Closer {
        const void *&h;
        ~Closer()
        {
            if (h) freexl_close(h);
        }
    } closer{handle};

    if (opened != FREEXL_OK) {
        if (opened == FREEXL_FILE_NOT_FOUND) return failure(ReadError::CannotOpen, "cannot open the file");
        // An encrypted .xlsx is an OLE2 file too: it holds the encrypted package instead of a
        // workbook stream.
        if (opened == FREEXL_BIFF_WORKBOOK_NOT_FOUND) {
            // Looks through the whole file for the stream name, which OLE2 stores as UTF-16LE. The
            // length is passed explicitly because the marker contains NUL bytes that would end a C
            // string after "E".
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const char marker[] = "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e";
            if (bytes.find(std::string(marker, sizeof marker - 1)) != std::string::npos)
                return failure(ReadError::Protected, "encrypted workbook");
        }
        return failure(ReadError::Damaged, "xls reader error " + std::to_string(opened));
    }

    unsigned int info = 0;
    // Checked before any cell is read, so a password-protected file is reported as Protected and
    // not as damage.
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return failure(ReadError::Protected, "password-protected workbook");
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        return failure(ReadError::Damaged, "no sheet count");
    if (sheetCount == 0) return failure(ReadError::NoSheet, "no worksheet");

    ReadResult result;
    const char *name = nullptr;
    // A missing name is tolerated and leaves the sheet name empty.
    if (freexl_get_worksheet_name(handle, 0, &name) == FREEXL_OK && name) result.sheet.name = name;
    // FreeXL answers the dimension and cell queries below for the selected sheet, so this has to
    // come first. Index 0 is the first sheet of the workbook.
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        return failure(ReadError::Damaged, "cannot select the first sheet");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return failure(ReadError::Damaged, "no sheet dimensions");

    CellCollector collector;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            const int got = freexl_get_cell_value(handle, r, c, &v);
            if (got != FREEXL_OK) return failure(ReadError::Damaged, "xls cell error " + std::to_string(got));
            std::string text;
            switch (v.type) {
            case FREEXL_CELL_INT: text = std::to_string(v.value.int_value); break;
            case FREEXL_CELL_DOUBLE: text = numberText(v.value.double_value); break;
            // FreeXL hands out dates and times as ready text as well. The text is copied here
            // because the pointer belongs to the handle, which is closed on return.
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (v.value.text_value) text = v.value.text_value;
                break;
            // Empty cells and other types keep an empty text, which the collector drops.
            default: break;
            }
            collector.put(int(r), int(c), std::move(text));
        }
    }
    collector.finish(result.sheet);
    return result;
}

// ---- .xlsx ----

struct Archive {
    // Owned by this struct: the destructor discards the archive, which closes it without writing
    // anything.
    zip_t *zip = nullptr;
    ~Archive()
    {
        if (zip) zip_discard(zip);
    }
};

// Missing is kept apart from Damaged because readXlsx accepts the absence of an optional member.
enum class MemberState { Ok, Missing, Protected, Damaged };

// Reads a whole member into `out`. `out` is cleared only once the member is open, so after Missing
// it still has its former content.
MemberState readMember(zip_t *zip, const std::string &name, QByteArray &out)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.c_str(), 0, &st) != 0) return MemberState::Missing;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return MemberState::Protected;
    // The size in the directory allows an early refusal before anything is unpacked.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > MaxMemberBytes) return MemberState::Damaged;
    zip_file_t *f = zip_fopen(zip, name.c_str(), 0);
    if (!f) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        // A password error can also show up only on opening, so it is sorted out from real damage
        // here.
        return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD ? MemberState::Protected : MemberState::Damaged;
    }
    out.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // Counts the bytes really unpacked as well, since the stated size may be absent or wrong.
        // The check comes before the append, so `out` stays within the limit.
        if (zip_uint64_t(out.size()) + zip_uint64_t(n) > MaxMemberBytes) {
            ok = false;
            break;
        }
        out.append(buffer, int(n));
    }
    zip_fclose(f);
    return ok ? MemberState::Ok : MemberState::Damaged;
}

// Text of the escapes "_xHHHH_" that the format uses for characters XML cannot carry.
QString decodeEscapes(const QString &s)
{
    if (!s.contains(QLatin1String("_x"))) return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // An escape takes seven characters, so the closing "_" must lie at i + 6 inside the text.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const uint code = s.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                // Six here and one from the loop pass the escape. The result is not scanned again:
                // "_x005F_x0041_" becomes "_x0041_", which is how the format writes that text
                // literally.
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Everything of an archive member path after the last "/" removed (the folder of a part).
std::string folderOf(const std::string &part)
{
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of the part that names it.
std::string resolveTarget(const std::string &folder, const std::string &target)
{
    // A leading "/" means the path starts at the archive's root, so the folder is left out.
    std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::string piece;
    // Runs one step past the end so that the last piece is handled like the ones before a "/".
    // With folder "xl/" and target "../docs/a.xml" the pieces xl, .., docs, a.xml end as
    // "docs/a.xml". A ".." at the root is ignored.
    for (size_t i = 0; i <= joined.size(); ++i) {
        if (i == joined.size() || joined[i] == '/') {
            if (piece == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!piece.empty() && piece != ".") {
                parts.push_back(piece);
            }
            piece.clear();
        } else {
            piece += joined[i];
        }
    }
    std::string out;
    for (const auto &p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Finds an attribute without a namespace; an absent one gives an empty view, which toInt reads as
// 0. Use or copy the view before the reader moves on, as it may point into the reader's storage.
QStringView attr(const QXmlStreamReader &xml, QLatin1String name)
{
    for (const auto &a : xml.attributes())
        if (a.name() == name && a.namespaceUri().isEmpty()) return a.value();
    return {};
}

// The relationship id attribute (r:id) of an element, whatever the namespace's prefix.
QString relationshipId(const QXmlStreamReader &xml)
{
    for (const auto &a : xml.attributes())
        if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) return a.value().toString();
    return {};
}

struct Relationship {
    std::string type; // last segment of the type URI ("worksheet", "sharedStrings", ...)
    // Path inside the archive, already resolved; left empty for external targets, which are not
    // archive members.
    std::string target;
};

// Fills `out` by relationship id; a repeated id keeps the last entry. False when the XML is
// broken, though entries read before the error stay in `out`.
bool readRelationships(const QByteArray &xmlBytes, const std::string &folder, std::map<std::string, Relationship> &out)
{
    QXmlStreamReader xml(xmlBytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            Relationship r;
            const QString type = attr(xml, QLatin1String("Type")).toString();
            r.type = type.mid(type.lastIndexOf(u'/') + 1).toStdString();
            const QString mode = attr(xml, QLatin1String("TargetMode")).toString();
            if (mode != QLatin1String("External"))
                r.target = resolveTarget(folder, attr(xml, QLatin1String("Target")).toString().toStdString());
            out[attr(xml, QLatin1String("Id")).toString().toStdString()] = r;
        }
    }
    return !xml.hasError();
}

// Names the relationships member of a part: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string relsPathOf(const std::string &part)
{
    return folderOf(part) + "_rels/" + part.substr(folderOf(part).size()) + ".rels";
}

// The text of the <t> elements inside the current element (an <si> or an <is>), phonetic guides
// (<rPh>) left out. Leaves the reader on the element's end.
QString readRichText(QXmlStreamReader &xml)
{
    QString text;
    // Starts at 1 for the element the reader already stands on; the loop ends when that element
    // closes.
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (xml.name() == QLatin1String("t")) {
                const QString t = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has already consumed the end of <t>, so the increment made above
                // is taken back here. Without it the loop would run past the enclosing element.
                --depth;
                if (phonetic == 0) text += t;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("rPh")) --phonetic;
        }
    }
    return decodeEscapes(text);
}

bool readSharedStrings(const QByteArray &bytes, std::vector<std::string> &out)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        // Cells refer to these strings by position, so each <si> must add exactly one entry, an
        // empty one too.
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            out.push_back(readRichText(xml).toStdString());
    }
    return !xml.hasError();
}

// What a number format shows: a date, a time, both, or a number.
struct DateShape {
    bool date = false;
    bool time = false;
};

// Classifies format ids for which the styles part gives no code: 14 is a date, 18 a time, 22 both,
// and an id outside these ranges, such as 0, is a plain number.
DateShape shapeOfBuiltIn(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58)) return {true, false};
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47)) return {false, true};
    if (id == 22) return {true, true};
    return {};
}

DateShape shapeOfCode(const QString &code)
{
    // Only the first section (positive numbers) decides; quoted text, escaped characters and
    // bracketed parts (colours, locales) say nothing about dates, except elapsed-time brackets.
    DateShape s;
    // An "m" may mean month or minute, so it is only noted and settled after the scan.
    bool minuteOrMonth = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code[i].toLower();
        if (ch == u';') break;
        if (ch == u'"') {
            const auto end = code.indexOf(u'"', i + 1);
            // An unclosed quote ends the scan; what was found up to there decides.
            if (end < 0) break;
            i = end;
            continue;
        }
        if (ch == u'\\' || ch == u'_' || ch == u'*') {
            // Skips the character after these signs, which is literal, a width or a fill
            // character. In "0\d" the d is therefore not taken for a day.
            ++i;
            continue;
        }
        if (ch == u'[') {
            const auto end = code.indexOf(u']', i + 1);
            if (end < 0) break;
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            // Accepts brackets that repeat one letter, such as [h] or [mm]. "[magenta]" also
            // starts with m but has other letters, so it does not count as time.
            if (!inside.isEmpty() && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's')
                && inside.count(inside[0]) == inside.size())
                s.time = true;
            i = end;
            continue;
        }
        if (ch == u'y' || ch == u'd' || ch == u'e' || ch == u'g') {
            // An "e" with a sign after it is an exponent, as in "0.00E+00"; otherwise it is a year
            // code.
            if (ch == u'e' && i + 1 < code.size() && (code[i + 1] == u'+' || code[i + 1] == u'-')) continue;
            if (ch == u'g' && code.mid(i).toLower().startsWith(QLatin1String("general"))) {
                // Six here and one from the loop pass the seven letters of "general", whose g and
                // e would otherwise look like date codes.
                i += 6;
                continue;
            }
            s.date = true;
        } else if (ch == u'h' || ch == u's') {
            s.time = true;
        } else if (ch == u'm') {
            minuteOrMonth = true;
        }
    }
    // "yyyy-mm" and a lone "mmm" count as dates, while "hh:mm" and "mm:ss" stay pure times because
    // h or s was seen.
    if (minuteOrMonth && !s.time) s.date = true;
    return s;
}

// Builds one shape per <xf> of cellXfs in document order, because a cell's "s" attribute is an
// index into that list. Formats from cellStyleXfs must stay out, or the indexes would shift.
bool readStyles(const QByteArray &bytes, std::vector<DateShape> &shapes)
{
    std::map<int, QString> codes;
    QXmlStreamReader xml(bytes);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                // The format places numFmts before cellXfs, so the codes are known by the time an
                // <xf> asks for one.
                codes[attr(xml, QLatin1String("numFmtId")).toInt()] = attr(xml, QLatin1String("formatCode")).toString();
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = attr(xml, QLatin1String("numFmtId")).toInt();
                const auto custom = codes.find(id);
                // A code given in the file wins over the built-in meaning of the same id.
                shapes.push_back(custom != codes.end() ? shapeOfCode(custom->second) : shapeOfBuiltIn(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return !xml.hasError();
}

// "AB12" -> row 11, column 27; false when it is no cell reference.
bool parseReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    long long c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Letters are digits 1 to 26 in base 26: "AB" gives 1 * 26 + 2 = 28, stored as column 27.
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Bounds the value early, so long letter runs cannot overflow and the result fits an int.
        // The row limit below does the same.
        if (c > 1 << 20) return false;
        ++i;
    }
    // Both parts are needed: "12" has no letters and "AB" no digits.
    if (i == 0 || i == ref.size()) return false;
    long long r = 0;
    for (; i < ref.size(); ++i) {
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give
        // nonsense.
        if (!ref[i].isDigit() || ref[i].unicode() >= 128) return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > 1 << 24) return false;
    }
    if (r < 1) return false;
    row = int(r - 1);
    column = int(c - 1);
    return true;
}

// Turns an ISO date-time into the form dateText gives. "2024-03-05T10:30:00.5Z" becomes
// "2024-03-05 10:30:00", with the fraction cut and not rounded.
std::string isoDateText(const QString &v)
{
    QString s = v;
    s.replace(u'T', u' ');
    if (s.endsWith(u'Z')) s.chop(1);
    const auto dot = s.indexOf(u'.');
    if (dot >= 0) s.truncate(dot);
    // Comes last because a "Z" or a fraction would hide the midnight ending;
    // "2024-03-05T00:00:00.000Z" ends as "2024-03-05".
    if (s.endsWith(QLatin1String(" 00:00:00"))) s.chop(9);
    return s.toStdString();
}

// Borrowed pointers: both vectors must live as long as the readWorksheet call that uses them.
struct SheetContext {
    const std::vector<std::string> *sharedStrings;
    const std::vector<DateShape> *shapes;
    double dateOffset; // 1462 for the 1904 date system
};

// Walks the sheet's rows and cells and puts their text into `cells`. On false `problem` has the
// reason, and `cells` may already hold part of the sheet.
bool readWorksheet(const QByteArray &bytes, const SheetContext &ctx, CellCollector &cells, std::string &problem)
{
    QXmlStreamReader xml(bytes);
    int rowIndex = -1;
    int columnIndex = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("row")) {
            const QStringView r = attr(xml, QLatin1String("r"));
            bool ok = false;
            const int n = r.toInt(&ok);
            // The "r" attribute is optional; a row without it follows the row before.
            rowIndex = ok && n >= 1 ? n - 1 : rowIndex + 1;
            columnIndex = -1;
            continue;
        }
        if (xml.name() != QLatin1String("c")) continue;

        int row = rowIndex < 0 ? 0 : rowIndex;
        // Default position for a cell without a reference: the column after the last one, so a
        // cell following C5 lands in D5. parseReference overwrites both numbers when a reference
        // is present.
        int column = columnIndex + 1;
        const QStringView ref = attr(xml, QLatin1String("r"));
        if (!ref.isEmpty() && !parseReference(ref, row, column)) {
            problem = "bad cell reference";
            return false;
        }
        // Remembered before the value is looked at, so cells that turn out empty still move the
        // position on.
        rowIndex = row;
        columnIndex = column;
        const QString type = attr(xml, QLatin1String("t")).toString();
        const int style = attr(xml, QLatin1String("s")).toInt();

        QString value;
        QString inlineText;
        bool hasValue = false;
        // Reads on to the end of this <c>, so the outer loop only meets the next cell or row.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("c")) break;
            if (!xml.isStartElement()) continue;
            if (xml.name() == QLatin1String("v")) {
                value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
                inlineText = readRichText(xml);
                hasValue = true;
            } else {
                // Skips the whole subtree, so a nested <v> is not mistaken for the cell's value.
                xml.skipCurrentElement(); // <f> and extensions
            }
        }
        // A cell that has only a style adds nothing.
        if (!hasValue) continue;

        std::string text;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qulonglong index = value.trimmed().toULongLong(&ok);
            // Also fails when the workbook has no shared strings at all, since the list is empty
            // then.
            if (!ok || index >= ctx.sharedStrings->size()) {
                problem = "shared string out of range";
                return false;
            }
            text = (*ctx.sharedStrings)[index];
        } else if (type == QLatin1String("inlineStr")) {
            text = inlineText.toStdString();
        } else if (type == QLatin1String("str")) {
            text = decodeEscapes(value).toStdString();
        } else if (type == QLatin1String("b")) {
            text = value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true") ? "TRUE" : "FALSE";
        } else if (type == QLatin1String("e")) {
            text = value.toStdString();
        } else if (type == QLatin1String("d")) {
            text = isoDateText(value.trimmed());
        } else {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok) {
                // An empty <v> counts as an empty cell, not as damage.
                if (value.trimmed().isEmpty()) continue;
                problem = "bad number";
                return false;
            }
            // A cell without "s" has style 0. An index outside the list, or a workbook without
            // styles, gives a plain number.
            const DateShape shape = style >= 0 && size_t(style) < ctx.shapes->size() ? (*ctx.shapes)[style] : DateShape{};
            if (shape.date || shape.time)
                text = dateText(number + ctx.dateOffset, shape.date, shape.time);
            else
                text = numberText(number);
        }
        cells.put(row, column, std::move(text));
    }
    // atEnd is also true after an XML error, so the end of the loop alone does not prove the sheet
    // complete.
    if (xml.hasError()) {
        problem = "sheet: " + xml.errorString().toStdString();
        return false;
    }
    return true;
}

// Follows the package from part to part: package relationships, workbook, workbook relationships,
// shared strings and styles, then the sheet. Strings and styles must be loaded before the sheet,
// whose cells refer to them by index.
ReadResult readXlsx(const std::string &path)
{
    int zipError = 0;
    Archive archive;
    // ZIP_CHECKCONS makes libzip compare its directory with the member headers, so inconsistent
    // archives fail here as Damaged.
    archive.zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!archive.zip) {
        if (zipError == ZIP_ER_OPEN || zipError == ZIP_ER_READ || zipError == ZIP_ER_NOENT)
            return failure(ReadError::CannotOpen, "cannot open the file");
        return failure(ReadError::Damaged, "broken archive (" + std::to_string(zipError) + ")");
    }

    // Reads a member and returns a failure to hand on, or nullopt to go on. nullopt also covers a
    // missing optional member, in which case `out` is unchanged.
    auto member = [&](const std::string &name, QByteArray &out, bool required) -> std::optional<ReadResult> {
        switch (readMember(archive.zip, name, out)) {
        case MemberState::Ok: return std::nullopt;
        case MemberState::Missing:
            if (!required) return std::nullopt;
            // The workbook check below recognises this case by the detail starting with "missing",
            // so the two must change together.
            return failure(ReadError::Damaged, "missing " + name);
        case MemberState::Protected: return failure(ReadError::Protected, "encrypted member " + name);
        case MemberState::Damaged: break;
        }
        return failure(ReadError::Damaged, "unreadable " + name);
    };

    // The package's relationships name the workbook part.
    QByteArray bytes;
    // Stands when the package relationships are absent or name no workbook.
    std::string workbookPart = "xl/workbook.xml";
    if (auto bad = member("_rels/.rels", bytes, false)) return *bad;
    // `bytes` is still in its initial empty state when the optional member was missing, so this
    // test tells whether there is anything to parse.
    if (!bytes.isEmpty()) {
        std::map<std::string, Relationship> rels;
        if (!readRelationships(bytes, "", rels)) return failure(ReadError::Damaged, "bad package relationships");
        for (const auto &[id, r] : rels)
            if (r.type == "officeDocument" && !r.target.empty()) workbookPart = r.target;
    }

    if (auto bad = member(workbookPart, bytes, true)) {
        // A zip that is no workbook at all (no workbook part) is not damage of a workbook.
        if (bad->detail.rfind("missing", 0) == 0 && zip_name_locate(archive.zip, "[Content_Types].xml", 0) < 0)
            return failure(ReadError::NotWorkbook, "no workbook in the archive");
        return *bad;
    }
    struct SheetEntry {
        std::string name;
        std::string relId;
    };
    // Kept in document order, because activeTab is an index into this list.
    std::vector<SheetEntry> sheets;
    int activeTab = 0;
    double dateOffset = 0;
    {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            if (xml.name() == QLatin1String("sheet")) {
                sheets.push_back({attr(xml, QLatin1String("name")).toString().toStdString(), relationshipId(xml).toStdString()});
            } else if (xml.name() == QLatin1String("workbookView")) {
                activeTab = attr(xml, QLatin1String("activeTab")).toInt();
            } else if (xml.name() == QLatin1String("workbookPr")) {
                const QStringView d = attr(xml, QLatin1String("date1904"));
                if (d == QLatin1String("1") || d == QLatin1String("true")) dateOffset = 1462;
            }
        }
        if (xml.hasError()) return failure(ReadError::Damaged, "workbook: " + xml.errorString().toStdString());
    }
    if (sheets.empty()) return failure(ReadError::NoSheet, "no worksheet");
    // An index that fits no sheet falls back to the first one.
    if (activeTab < 0 || size_t(activeTab) >= sheets.size()) activeTab = 0;

    // Maps the relationship ids used by the <sheet> entries to parts, with targets resolved
    // against the workbook's folder.
    std::map<std::string, Relationship> rels;
    if (auto bad = member(relsPathOf(workbookPart), bytes, true)) return *bad;
    if (!readRelationships(bytes, folderOf(workbookPart), rels))
        return failure(ReadError::Damaged, "bad workbook relationships");

    std::vector<std::string> sharedStrings;
    std::vector<DateShape> shapes;
    // The map is ordered by id, not by type. That does no harm, as strings and styles fill
    // separate lists. Both may be absent, but a part that is named must be readable.
    for (const auto &[id, r] : rels) {
        if (r.type == "sharedStrings") {
            if (auto bad = member(r.target, bytes, true)) return *bad;
            if (!readSharedStrings(bytes, sharedStrings)) return failure(ReadError::Damaged, "bad shared strings");
        } else if (r.type == "styles") {
            if (auto bad = member(r.target, bytes, true)) return *bad;
            if (!readStyles(bytes, shapes)) return failure(ReadError::Damaged, "bad styles");
        }
    }

    const SheetEntry &entry = sheets[size_t(activeTab)];
    const auto rel = rels.find(entry.relId);
    // Covers an unknown id as well as a sheet whose target is external and so was left empty.
    if (rel == rels.end() || rel->second.target.empty()) return failure(ReadError::Damaged, "sheet part not named");
    if (auto bad = member(rel->second.target, bytes, true)) return *bad;

    ReadResult result;
    result.sheet.name = entry.name;
    CellCollector cells;
    std::string problem;
    if (!readWorksheet(bytes, {&sharedStrings, &shapes, dateOffset}, cells, problem))
        return failure(ReadError::Damaged, problem);
    cells.finish(result.sheet);
    return result;
}

// ---- writing ----

uint8_t borderStyle(Border b)
{
    switch (b) {
    case Border::Thin: return LXW_BORDER_THIN;
    case Border::Medium: return LXW_BORDER_MEDIUM;
    case Border::None: break;
    }
    return LXW_BORDER_NONE;
}

// Turns a colour number of 0 or more into the library's value; bits above the lower 24 are
// dropped. Negative numbers mean "not set" and are filtered out by makeFormat.
lxw_color_t colour(int64_t rgb)
{
    // The library reads 0 as "not set"; black has its own value.
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(rgb & 0xFFFFFF);
}

// Creates a format owned by the workbook, which frees it on closing. Fields left unset are not
// passed on, so the library's defaults apply to them.
lxw_format *makeFormat(lxw_workbook *book, const CellFormat &f)
{
    lxw_format *format = workbook_add_format(book);
    if (!f.fontName.empty()) format_set_font_name(format, f.fontName.c_str());
    if (f.fontSize > 0) format_set_font_size(format, f.fontSize);
    if (f.bold) format_set_bold(format);
    if (f.fontColor >= 0) format_set_font_color(format, colour(f.fontColor));
    if (f.fillColor >= 0) {
        // With a solid pattern the foreground colour is the one that fills the cell.
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_fg_color(format, colour(f.fillColor));
    }
    switch (f.hAlign) {
    case HAlign::Left: format_set_align(format, LXW_ALIGN_LEFT); break;
    case HAlign::Center: format_set_align(format, LXW_ALIGN_CENTER); break;
    case HAlign::Right: format_set_align(format, LXW_ALIGN_RIGHT); break;
    case HAlign::General: break;
    }
    switch (f.vAlign) {
    case VAlign::Top: format_set_align(format, LXW_ALIGN_VERTICAL_TOP); break;
    case VAlign::Center: format_set_align(format, LXW_ALIGN_VERTICAL_CENTER); break;
    // Bottom is the file format's own default and needs no call.
    case VAlign::Bottom: break;
    }
    if (f.top != Border::None) format_set_top(format, borderStyle(f.top));
    if (f.bottom != Border::None) format_set_bottom(format, borderStyle(f.bottom));
    if (f.left != Border::None) format_set_left(format, borderStyle(f.left));
    if (f.right != Border::None) format_set_right(format, borderStyle(f.right));
    return format;
}

// Opens the finished file again just to flush it, as the library has written and closed it by
// itself; fsync works on a read-only descriptor too.
bool syncFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Takes positions relative to firstRow and firstColumn. The reference is good until the sheet's
// values change or the sheet is destroyed.
const std::string &SheetData::cell(int row, int column) const
{
    const auto it = values.find({row, column});
    return it == values.end() ? emptyText : it->second;
}

FileKind detectKind(const std::string &firstBytes)
{
    static const char ole2[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // The length is checked first, so a shorter file cannot match; the count of 8 keeps the
    // comparison independent of string ends.
    if (firstBytes.size() >= 8 && firstBytes.compare(0, 8, ole2, 8) == 0) return FileKind::Ole2;
    if (firstBytes.size() >= 4 && firstBytes[0] == 'P' && firstBytes[1] == 'K'
        && ((firstBytes[2] == '\x03' && firstBytes[3] == '\x04') || (firstBytes[2] == '\x05' && firstBytes[3] == '\x06')
            || (firstBytes[2] == '\x07' && firstBytes[3] == '\x08')))
        return FileKind::Zip;
    return FileKind::Unknown;
}

// Writes a number the way a cell would show it without a format: 3.0 gives "3", 0.1 + 0.2 gives
// "0.3" because 15 significant digits hide the binary remainder.
std::string numberText(double value)
{
    if (!std::isfinite(value)) return "#NUM!";
    if (value == std::floor(value) && std::fabs(value) < 1e21) {
        char b[32];
        std::snprintf(b, sizeof b, "%.0f", value);
        // Negative zero passes the whole-number test and prints as "-0", so it is turned into "0".
        return std::string(b) == "-0" ? "0" : b;
    }
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", value);
    std::string s = b;
    if (s.find('e') == std::string::npos) return s;
    // A small fraction: plain decimals rather than an exponent.
    std::snprintf(b, sizeof b, "%.20f", value);
    // 0.00001 comes out of "%.15g" as "1e-05" and arrives here as "0.00001000000000000000";
    // dropping the zeros leaves "0.00001". If all decimals go, the point goes too.
    s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Decides by content, so a wrong file extension does not matter.
ReadResult readActiveSheet(const std::string &path)
{
    std::string head(8, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return failure(ReadError::CannotOpen, "cannot open the file");
        in.read(head.data(), std::streamsize(head.size()));
        // A file of fewer than 8 bytes shortens `head`, so detectKind does not see the padding
        // zeros.
        head.resize(size_t(in.gcount()));
        if (in.bad()) return failure(ReadError::CannotOpen, "cannot read the file");
    }
    switch (detectKind(head)) {
    case FileKind::Ole2: return readXls(path);
    case FileKind::Zip: return readXlsx(path);
    case FileKind::Unknown: break;
    }
    return failure(ReadError::NotWorkbook, "not a workbook");
}

SheetWriter::SheetWriter(std::string sheetName) : sheetName_(std::move(sheetName)) {}

SheetWriter::~SheetWriter() = default;

// Cells take a copy of the base format when they are created, so a later change affects only cells
// not yet in the map.
void SheetWriter::setBaseFormat(const CellFormat &format) { base_ = format; }

// Returns the cell, creating it with the base format and no text when absent. The reference
// survives later insertions, as std::map does not move its nodes.
SheetWriter::Cell &SheetWriter::cellAt(int row, int column)
{
    const auto found = cells_.find({row, column});
    if (found != cells_.end()) return found->second;
    return cells_.emplace(std::make_pair(row, column), Cell{{}, base_}).first->second;
}

// Replaces text and format together, unlike setText, which keeps the format of an existing cell.
void SheetWriter::setCell(int row, int column, const std::string &text, const CellFormat &format)
{
    if (row < 0 || column < 0) return;
    cells_[{row, column}] = Cell{text, format};
}

void SheetWriter::setText(int row, int column, const std::string &text)
{
    if (row < 0 || column < 0) return;
    cellAt(row, column).text = text;
}

// Applies `change` to each cell of the range, both ends included, with negative starts moved to 0.
// Untouched positions become real cells here, and save writes them as blanks that carry the
// format.
void SheetWriter::formatRange(int firstRow, int firstColumn, int lastRow, int lastColumn,
                              const std::function<void(CellFormat &)> &change)
{
    for (int r = std::max(0, firstRow); r <= lastRow; ++r)
        for (int c = std::max(0, firstColumn); c <= lastColumn; ++c) change(cellAt(r, c).format);
}

// Gives a copy and creates nothing; an untouched cell reports the base format.
CellFormat SheetWriter::format(int row, int column) const
{
    const auto found = cells_.find({row, column});
    return found == cells_.end() ? base_ : found->second.format;
}

void SheetWriter::setDefaultRowHeight(double points) { defaultRowHeight_ = points; }

void SheetWriter::setRowHeight(int row, double points)
{
    if (row >= 0) rowHeights_[row] = points;
}

void SheetWriter::setColumnWidth(int column, double characters)
{
    if (column >= 0) columnWidths_[column] = characters;
}

// 0 means that no width was set for the column.
double SheetWriter::columnWidth(int column) const
{
    const auto found = columnWidths_.find(column);
    return found == columnWidths_.end() ? 0 : found->second;
}

bool SheetWriter::save(const std::string &path, std::string *error) const
{
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return false;
    };
    // The workbook goes into a sibling first and replaces the target only when complete.
    std::string temp = path + ".~XXXXXX";
    // mkstemp creates an unused name in the target's own folder, so the rename below stays within
    // one file system. The descriptor is closed because the library opens the file by name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(std::string("cannot create the file: ") + std::strerror(errno));
    ::close(fd);

    lxw_workbook *book = workbook_new(temp.c_str());
    if (!book) {
        ::unlink(temp.c_str());
        return fail("cannot start the workbook");
    }
    // A null name lets the library choose its default; an invalid name gives null back.
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName_.empty() ? nullptr : sheetName_.c_str());
    if (!sheet) {
        // Closing frees the workbook and may still write the file, so the unlink has to come after
        // it.
        workbook_close(book);
        ::unlink(temp.c_str());
        return fail("bad sheet name");
    }
    if (defaultRowHeight_ > 0) worksheet_set_default_row(sheet, defaultRowHeight_, LXW_FALSE);
    for (const auto &[column, width] : columnWidths_)
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr);
    for (const auto &[row, height] : rowHeights_) worksheet_set_row(sheet, lxw_row_t(row), height, nullptr);

    // Equal formats share one library object, so the file gets one style per distinct format and
    // not one per cell.
    std::map<CellFormat, lxw_format *> formats;
    lxw_error status = LXW_NO_ERROR;
    for (const auto &[at, cell] : cells_) {
        auto found = formats.find(cell.format);
        if (found == formats.end()) found = formats.emplace(cell.format, makeFormat(book, cell.format)).first;
        const auto row = lxw_row_t(at.first);
        const auto column = lxw_col_t(at.second);
        // An empty cell goes out as a blank so that its fill and borders still appear.
        const lxw_error e = cell.text.empty() ? worksheet_write_blank(sheet, row, column, found->second)
                                              : worksheet_write_string(sheet, row, column, cell.text.c_str(), found->second);
        // Keeps the first error and goes on, as the workbook must be closed in any case to free
        // it.
        if (e != LXW_NO_ERROR && status == LXW_NO_ERROR) status = e;
    }
    // The library writes the file only here, and the sheet and format pointers are invalid
    // afterwards.
    const lxw_error closed = workbook_close(book);
    if (status == LXW_NO_ERROR) status = closed;
    if (status != LXW_NO_ERROR) {
        ::unlink(temp.c_str());
        return fail(lxw_strerror(status));
    }
    // Flushing before the rename keeps a crash from leaving the target's name on data that never
    // reached the disk.
    if (!syncFile(temp) || ::rename(temp.c_str(), path.c_str()) != 0) {
        // Taken before unlink, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("cannot write the file: " + why);
    }
    return true;
}

// Gives the width of the widest line in columns: "가나\nabc" has lines of 4 and 3, so the result is
// 4.
int displayWidth(const std::string &utf8)
{
    const QString s = QString::fromStdString(utf8);
    int best = 0;
    int width = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char32_t c = s[i].isHighSurrogate() && i + 1 < s.size() ? QChar::surrogateToUcs4(s[i], s[i + 1]) : s[i].unicode();
        // A character above 0xFFFF takes two UTF-16 units, so the second one is skipped.
        if (c > 0xFFFF) ++i;
        if (c == u'\n' || c == u'\r') {
            // "\r\n" ends a line twice, but the empty line between them has width 0 and changes
            // nothing.
            best = std::max(best, width);
            width = 0;
            continue;
        }
        // Hangul, CJK and full-width forms take two columns.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
                          || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
                          || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    // The last line has no break after it, so it is compared here.
    return std::max(best, width);
}

} // namespace workbook
