#pragma once
// The address book's workbook exchange, decided without the window: the exchange layout, the
// import of a sheet's rows into the working persons and the formatted export sheet.
//
// Exchange layout, one person per row, a title row first:
//   이름 | 핸드폰 | 전화번호1 | 전화번호2 | 팩스번호 | 이메일 | 홈페이지 | 주소 | 직위 | 회사 | (s)He is | 등록일
// The import reads the first 11 columns of the used range and ignores a 12th.

#include "addressbook/addressstore.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace workbook {
struct SheetData;
class SheetWriter;
} // namespace workbook

inline constexpr int ExchangeColumnCount = 12;
const std::array<std::string, ExchangeColumnCount> &ExchangeTitles();

// The folder of the exports in the documents folder.
inline constexpr const char *ExportFolderName = "Mirellon";
// The template handed out when a workbook has the wrong layout, in the export folder.
inline constexpr const char *TemplateFileName = "address.xlsx";
// Its copy in the resource bundle.
inline constexpr const char *TemplateBundleName = "address.xlsx";

// Looks up the map coordinates of an address; false (outputs untouched) when not found.
using AddressGeocoder = std::function<bool(const std::string &address, double &posX, double &posY)>;

struct ImportOutcome {
    // -1: the sheet does not have the layout (11 or 12 used columns); otherwise the rows added
    // or updated.
    int Counter = -1;
    // The persons added, in the order they were appended.
    std::vector<TPersonRec *> Newcomers;
};

// Imports the rows of the sheet's used range into the working persons, from the last row up:
// - cells are trimmed; the four numbers keep their digits (a 9- or 10-digit number without its
//   leading 0, as a spreadsheet keeps a number typed as a number, gets it back); an empty first
//   phone takes the second phone's number;
// - skipped: the title row (its 11 cells are the layout's titles), the owner's own row (name
//   exactly "나"), rows whose 11 cells are all blank, and rows whose number belongs to a person of
//   another name;
// - a person with one of the row's numbers and the row's name is updated, else a new person gets
//   the next id (personCounter);
// - every imported person takes the row's values (texts cut to their widths), now as
//   registration date, and the coordinates of a non-empty address when the geocoder finds them.
ImportOutcome ImportRows(const workbook::SheetData &sheet, RecordList<TPersonRec> &persons, long long &personCounter,
                         double now, const AddressGeocoder &geocode);

// "<documents>/Mirellon/주소록(yyyymmdd).xlsx" for the day of `today`.
std::string ExportFilePath(const std::string &documents, double today);
// "<documents>/Mirellon/address.xlsx".
std::string TemplateFilePath(const std::string &documents);

// The persons in the export's order: by name ascending in the list's text order, equal names in
// working order.
std::vector<const TPersonRec *> ExportOrder(const RecordList<TPersonRec> &persons);

// Draws the border frame of a block of rows (1-based, as the sheet counts): rows firstRow to
// firstRow + furtherRows (a negative count is 0), columns 1 to lastColumn: thin lines inside,
// a medium frame around, and the first column centred.
void SetRangeBorders(workbook::SheetWriter &sheet, int firstRow, int furtherRows, int lastColumn);

// Fills the sheet: the whole sheet in 맑은 고딕 9, left aligned and vertically centred, rows 20
// points high; the title row; one row per person in the given order, every value as text (phone
// numbers formatted, only when not empty; the registration date as "yyyy.mm.dd hh:nn"); the
// colours of the title row and of the mobile column; the border frame; column widths fitted to
// the longest text. afterRow (may be empty) is called after each person's row.
void FillExportSheet(workbook::SheetWriter &sheet, const std::vector<const TPersonRec *> &persons,
                     const std::function<void()> &afterRow = {});

// FillExportSheet into a new workbook with the sheet "주소록", saved at path (replacing a file of
// that name). False with the reason in error when it could not be saved.
bool WriteAddressWorkbook(const std::string &path, const std::vector<const TPersonRec *> &persons,
                          std::string *error = nullptr, const std::function<void()> &afterRow = {});
