#pragma once
// Spreadsheet workbooks: writing a formatted .xlsx sheet and reading the active sheet of an .xls or
// .xlsx file.
//
// The reader is chosen by the file's first bytes (an OLE2 compound file for .xls, a ZIP archive
// "PK" for .xlsx), never by its name. Every cell comes back as text:
// - text cells as stored (rich-text runs joined, phonetic guides left out);
// - numbers that are whole as their digits ("1012345678", never "1012345678.0" or "1.0E9"), other
//   numbers with up to 15 significant digits ("3.25");
// - dates and times as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS";
// - booleans as "TRUE" / "FALSE"; error values as their code ("#DIV/0!");
// - formulas as their cached result (a result the file does not hold gives an empty cell).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace workbook {

// The used range of a sheet: the bounding box of its non-empty cells. A cell is non-empty when
// its text is not "" (a cell holding only blanks counts; one holding only a format does not).
struct SheetData {
    std::string name;
    int firstRow = 0;    // position of the used range in the sheet, 0-based
    int firstColumn = 0;
    int rows = 0;        // 0 x 0 for a sheet without values
    int columns = 0;
    // The non-empty cells by (row, column) within the used range, 0-based.
    std::map<std::pair<int, int>, std::string> values;

    // The text of a cell addressed within the used range (0-based); "" for an empty cell.
    const std::string &cell(int row, int column) const;
};

enum class ReadError {
    None,
    CannotOpen,   // missing or unreadable file
    NotWorkbook,  // neither an .xls nor an .xlsx file
    Damaged,      // a workbook whose structure cannot be read
    Protected,    // encrypted or password-protected
    NoSheet,      // a workbook without any worksheet
};

struct ReadResult {
    ReadError error = ReadError::None;
    std::string detail; // what failed, for the log; empty on success
    SheetData sheet;
    bool ok() const { return error == ReadError::None; }
};

// Reads the active sheet of the workbook at `path` (.xls: the first sheet, which is what the
// reader library can select).
ReadResult readActiveSheet(const std::string &path);

// Which reader a file's first bytes call for.
enum class FileKind { Unknown, Ole2, Zip };
FileKind detectKind(const std::string &firstBytes);

// Text of a number cell as described above.
std::string numberText(double value);

// Writing.

enum class HAlign { General, Left, Center, Right };
enum class VAlign { Bottom, Top, Center };
enum class Border { None, Thin, Medium };

struct CellFormat {
    std::string fontName;   // empty: the workbook's default font
    double fontSize = 0;    // 0: the default size
    bool bold = false;
    int64_t fontColor = -1; // 0xRRGGBB, -1: automatic
    int64_t fillColor = -1; // 0xRRGGBB, -1: no fill
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    Border top = Border::None, bottom = Border::None, left = Border::None, right = Border::None;

    auto key() const
    {
        return std::tie(fontName, fontSize, bold, fontColor, fillColor, hAlign, vAlign, top, bottom, left, right);
    }
    bool operator<(const CellFormat &o) const { return key() < o.key(); }
};

// One sheet of one new .xlsx workbook, kept in memory until save(). Every value is written as a
// text cell (never parsed as a number or a formula).
class SheetWriter {
public:
    explicit SheetWriter(std::string sheetName);
    ~SheetWriter();
    SheetWriter(const SheetWriter &) = delete;
    SheetWriter &operator=(const SheetWriter &) = delete;

    // The format a cell starts with when it is first named (the whole sheet's format).
    void setBaseFormat(const CellFormat &format);
    // A cell's text and format (0-based). Empty text keeps only the format.
    void setCell(int row, int column, const std::string &text, const CellFormat &format);
    // A cell's text; the cell keeps its format.
    void setText(int row, int column, const std::string &text);
    // Changes the format of every cell of the block (0-based, inclusive), as a spreadsheet formats
    // a range: cells without text keep only the format.
    void formatRange(int firstRow, int firstColumn, int lastRow, int lastColumn,
                     const std::function<void(CellFormat &)> &change);
    // The format of a cell (the base format for a cell never named).
    CellFormat format(int row, int column) const;
    // Height in points of every row that is not given its own.
    void setDefaultRowHeight(double points);
    void setRowHeight(int row, double points);
    // Width in characters of the default font; 0 for a column left at the default width.
    void setColumnWidth(int column, double characters);
    double columnWidth(int column) const;

    // Writes the workbook to `path` (a new file replacing an existing one). False with a reason
    // in `error` when it cannot be written; no half-written file is left at `path`.
    bool save(const std::string &path, std::string *error = nullptr) const;

private:
    struct Cell {
        std::string text;
        CellFormat format;
    };
    Cell &cellAt(int row, int column);

    std::string sheetName_;
    CellFormat base_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::map<int, double> rowHeights_;
    std::map<int, double> columnWidths_;
    double defaultRowHeight_ = 0;
};

// Display width of a text in characters of a spreadsheet column: wide (East Asian) characters
// count 2, others 1. The width of the longest line for multi-line text.
int displayWidth(const std::string &utf8);

} // namespace workbook
