/*
 * Reads persons from spreadsheet rows into a working person list and writes persons out as a
 * formatted sheet. Both directions use the column order of ExchangeTitles by position. On import a
 * row is cleaned and looked up by its numbers in an index of the list; it then updates the person
 * found, is dropped, or adds a new person, and the index is updated so that later rows see the
 * result. For an export, ExportOrder gives sorted pointers, FillExportSheet lays out the sheet
 * from them and WriteAddressWorkbook saves it.
 */
#include "addressbook/addressworkbook.h"

#include "addressbook/addresslist.h"
#include "controls/PhoneEdit.h"
#include "core/skin.h"
#include "platform/datetime.h"
#include "platform/workbook.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {

// Colours of the sheet, as TColor numbers (blue in the high byte).
constexpr unsigned TitleFill = 16764108;
constexpr unsigned TitleFont = 8388608;
constexpr unsigned MobileTitleFill = 13421619;
constexpr unsigned MobileTitleFont = 16777215;
constexpr unsigned MobileFill = 13434828;
constexpr unsigned MobileFont = 8388608;

// One less than the exported columns: the registration date, the twelfth, is never read back.
constexpr int ImportedColumns = 11;
constexpr double RowHeight = 20;
// Room beside the longest text of a column, in characters.
constexpr int WidthPadding = 2;

int64_t sheetColour(unsigned tcolor)
{
    // The mask drops the alpha byte that rgb() sets. TColor 8388608 (0x800000, blue 128) comes out
    // as 0x000080.
    return int64_t(TColorToQColor(tcolor).rgb() & 0xFFFFFFu);
}

// A number cell's digits. A spreadsheet keeps a number typed as a number without its leading
// 0 (01012345678 becomes 1012345678); Korean numbers of 9 or 10 digits begin with 0, so the 0 comes
// back. Shorter numbers (service numbers like 15881234) are left as they are.
std::string importedNumber(std::string_view cell)
{
    std::string digits = CleanPhone(TrimBlanks(cell));
    // The first-digit test protects numbers that kept their 0: 212345678 becomes 0212345678, while
    // 0212345678, itself 10 digits, stays as it is.
    if ((digits.size() == 9 || digits.size() == 10) && digits[0] != '0') digits.insert(digits.begin(), '0');
    return digits;
}

// The title row: the first cell is the name column's title and every other filled cell is its
// column's title (an exported file, the template, or a shortened title row).
bool isTitleRow(const std::array<std::string, ImportedColumns> &cells)
{
    const auto &titles = ExchangeTitles();
    // Cells must already be trimmed, since the comparison is exact. The first cell is required;
    // without that test a row with only empty cells would pass as a title row.
    if (cells[0] != titles[0]) return false;
    for (int c = 1; c < ImportedColumns; ++c)
        if (!cells[std::size_t(c)].empty() && cells[std::size_t(c)] != titles[std::size_t(c)]) return false;
    return true;
}

// Which working persons hold a number (as mobile, phone or fax), so that a row's person is found
// without walking the whole list: the same person FindPersonByPhones finds, the first in list order
// that holds any of the numbers.
class NumberIndex {
public:
    explicit NumberIndex(const RecordList<TPersonRec> &persons)
    {
        for (std::size_t i = 0; i < persons.size(); ++i) add(*persons[i], i);
    }
    void add(const TPersonRec &p, std::size_t index)
    {
        for (const auto *n : {&p.Mobile, &p.Phone1, &p.Phone2, &p.Fax})
            if (!n->empty()) holders_[n->str()].insert(index);
    }
    // Must run while the record still holds its old numbers, because they are the keys. A number
    // standing in two fields is erased twice, which does no harm.
    void remove(const TPersonRec &p, std::size_t index)
    {
        for (const auto *n : {&p.Mobile, &p.Phone1, &p.Phone2, &p.Fax}) {
            const auto found = holders_.find(n->str());
            if (found != holders_.end()) found->second.erase(index);
        }
    }
    // The position of the first person holding one of the numbers; -1 when none does.
    long long find(const std::vector<std::string> &numbers) const
    {
        long long first = -1;
        for (const auto &n : numbers) {
            if (n.empty()) continue;
            const auto found = holders_.find(n);
            // remove() can leave an empty set behind, and begin() of an empty set must not be
            // read.
            if (found == holders_.end() || found->second.empty()) continue;
            // The set is ordered, so its first element is the lowest position. If one number is
            // held by person 5 and another by person 2, the result is 2.
            const auto at = static_cast<long long>(*found->second.begin());
            if (first < 0 || at < first) first = at;
        }
        return first;
    }

private:
    std::unordered_map<std::string, std::set<std::size_t>> holders_;
};

std::string exportedNumber(const BookText<20> &number)
{
    return number.empty() ? std::string() : TPhoneEdit::FormatPhoneNumber(number.str());
}

} // namespace

const std::array<std::string, ExchangeColumnCount> &ExchangeTitles()
{
    static const std::array<std::string, ExchangeColumnCount> titles = {
        "이름", "핸드폰", "전화번호1", "전화번호2", "팩스번호", "이메일", "홈페이지", "주소", "직위", "회사", "(s)He is", "등록일",
    };
    return titles;
}

ImportOutcome ImportRows(const workbook::SheetData &sheet, RecordList<TPersonRec> &persons, long long &personCounter,
                         double now, const AddressGeocoder &geocode)
{
    ImportOutcome outcome;
    // A refused sheet returns before Counter is set, so the caller gets the outcome's initial
    // value and the list is untouched.
    if (sheet.columns != 11 && sheet.columns != 12) return outcome;
    outcome.Counter = 0;
    NumberIndex index(persons);
    // New ids as NewId gives them; the largest id in use is the last one handed out.
    long long largestId = LargestIdNumber(persons, PersonPrefix);

    // Rows are taken from the bottom up: newcomers are appended in reverse sheet order, and when
    // two rows update the same person, the upper one is applied last and wins.
    for (int row = sheet.rows - 1; row >= 0; --row) {
        std::array<std::string, ImportedColumns> cells;
        bool blank = true;
        for (int c = 0; c < ImportedColumns; ++c) {
            cells[std::size_t(c)] = std::string(TrimBlanks(sheet.cell(row, c)));
            if (!cells[std::size_t(c)].empty()) blank = false;
        }
        // Title rows are recognised at any height of the sheet. Rows bearing the owner's name are
        // skipped, so an exported owner row does not come back as a person.
        if (blank || isTitleRow(cells) || cells[0] == OwnerName) continue;

        std::vector<std::string> numbers(4);
        for (int i = 0; i < 4; ++i) numbers[std::size_t(i)] = importedNumber(cells[std::size_t(i + 1)]);
        // A lone second phone moves up to the first phone.
        if (numbers[1].empty() && !numbers[2].empty()) std::swap(numbers[1], numbers[2]);

        // The name as the record keeps it, so that a long name matches its own earlier import.
        const BookText<20> name(cells[0]);
        TPersonRec *person = nullptr;
        std::size_t position = persons.size();
        // A row without any digits finds nobody and so adds a person each time it is imported.
        if (const long long found = index.find(numbers); found >= 0) {
            position = std::size_t(found);
            person = persons[position].get();
            // A known number under another name drops the whole row. This comes before the index
            // is touched, so the index still matches the unchanged record.
            if (!(person->Name == name)) continue;
            index.remove(*person, position);
        }
        std::unique_ptr<TPersonRec> added;
        if (!person) {
            added = std::make_unique<TPersonRec>();
            // With a counter of 7 and a largest id of me00012 the newcomer gets me00013. Tracking
            // largestId here saves a walk through the list for every new person.
            const long long number = std::max(personCounter, largestId) + 1;
            added->Id = FormatRecordId(PersonPrefix, number);
            personCounter = largestId = number;
            person = added.get();
        }

        person->Name = name.str();
        person->Mobile = numbers[0];
        person->Phone1 = numbers[1];
        person->Phone2 = numbers[2];
        person->Fax = numbers[3];
        // Empty cells are assigned too, so they clear what an existing person had in that field.
        person->Email = cells[5];
        person->Homepage = cells[6];
        person->Address = cells[7];
        // Coordinates change only when the lookup succeeds; with an empty address, no geocoder or
        // a failed lookup the record keeps those it had.
        if (!person->Address.empty() && geocode) {
            double x = person->PosX, y = person->PosY;
            if (geocode(person->Address.str(), x, y)) {
                person->PosX = x;
                person->PosY = y;
            }
        }
        person->Title = cells[8];
        person->Office = cells[9];
        person->Info = cells[10];
        person->RegDate = now;
        ++outcome.Counter;
        // For a newcomer, position is the list size taken before the append, which is the place
        // push_back gives it below.
        index.add(*person, position);
        if (added) {
            // The pointer is taken before the move empties `added`. It stays valid as long as the
            // list keeps the person, since growing the list moves only the owning pointers.
            outcome.Newcomers.push_back(added.get());
            persons.push_back(std::move(added));
        }
    }
    return outcome;
}

std::string ExportFilePath(const std::string &documents, double today)
{
    // The name holds only the day, so two exports on one day get the same path.
    return documents + "/" + ExportFolderName + "/주소록(" + dt::formatDateTime("yyyymmdd", today) + ").xlsx";
}

std::string TemplateFilePath(const std::string &documents)
{
    return documents + "/" + ExportFolderName + "/" + TemplateFileName;
}

std::vector<const TPersonRec *> ExportOrder(const RecordList<TPersonRec> &persons)
{
    std::vector<const TPersonRec *> order;
    order.reserve(persons.size());
    for (const auto &p : persons) order.push_back(p.get());
    // Stable, so persons whose names compare equal keep their list order. The pointers are
    // borrowed from the list, which must outlive the result.
    std::stable_sort(order.begin(), order.end(), [](const TPersonRec *a, const TPersonRec *b) {
        return CompareListText(a->Name.str(), b->Name.str()) < 0;
    });
    return order;
}

void SetRangeBorders(workbook::SheetWriter &sheet, int firstRow, int furtherRows, int lastColumn)
{
    using workbook::Border;
    using workbook::CellFormat;
    const int first = firstRow - 1;
    // Rows and columns arrive counted from 1 and are used from 0. A negative furtherRows counts as
    // 0, so the range has at least one row.
    const int last = first + std::max(0, furtherRows);
    const int lastCol = lastColumn - 1;
    // The thin grid goes first, because the medium outline below replaces it on the outer edges.
    sheet.formatRange(first, 0, last, lastCol, [](CellFormat &f) { f.right = f.bottom = Border::Thin; });
    sheet.formatRange(first, 0, first, lastCol, [](CellFormat &f) { f.top = Border::Medium; });
    sheet.formatRange(first, 0, last, 0, [](CellFormat &f) { f.left = Border::Medium; });
    sheet.formatRange(first, lastCol, last, lastCol, [](CellFormat &f) { f.right = Border::Medium; });
    sheet.formatRange(last, 0, last, lastCol, [](CellFormat &f) { f.bottom = Border::Medium; });
    sheet.formatRange(first, 0, last, 0, [](CellFormat &f) { f.hAlign = workbook::HAlign::Center; });
}

void FillExportSheet(workbook::SheetWriter &sheet, const std::vector<const TPersonRec *> &persons,
                     const std::function<void()> &afterRow)
{
    using workbook::CellFormat;
    CellFormat whole;
    whole.fontName = "맑은 고딕";
    whole.fontSize = 9;
    whole.hAlign = workbook::HAlign::Left;
    whole.vAlign = workbook::VAlign::Center;
    sheet.setBaseFormat(whole);
    sheet.setDefaultRowHeight(RowHeight);

    const auto &titles = ExchangeTitles();
    const int n = int(persons.size());
    const int lastCol = ExchangeColumnCount - 1;
    sheet.formatRange(0, 0, 0, lastCol, [](CellFormat &f) {
        f.hAlign = workbook::HAlign::Center;
        f.bold = true;
        f.fillColor = sheetColour(TitleFill);
        f.fontColor = sheetColour(TitleFont);
        f.right = f.bottom = workbook::Border::Thin;
    });
    std::array<int, ExchangeColumnCount> widths{};
    for (int c = 0; c <= lastCol; ++c) {
        sheet.setText(0, c, titles[std::size_t(c)]);
        widths[std::size_t(c)] = workbook::displayWidth(titles[std::size_t(c)]);
    }
    // Has to follow the title row's format, whose colours it replaces in the mobile column.
    sheet.formatRange(0, 1, 0, 1, [](CellFormat &f) {
        f.fillColor = sheetColour(MobileTitleFill);
        f.fontColor = sheetColour(MobileTitleFont);
    });
    sheet.formatRange(1, 0, n, 0, [](CellFormat &f) { f.hAlign = workbook::HAlign::Center; });
    sheet.formatRange(1, 1, n, 1, [](CellFormat &f) {
        f.fillColor = sheetColour(MobileFill);
        f.fontColor = sheetColour(MobileFont);
    });
    // For 3 persons this frames sheet rows 2 to 4; without persons, n - 1 is -1 and one empty row
    // is framed.
    SetRangeBorders(sheet, 2, n - 1, ExchangeColumnCount);

    for (int i = 0; i < n; ++i) {
        const TPersonRec &p = *persons[std::size_t(i)];
        const std::array<std::string, ExchangeColumnCount> values = {
            p.Name.str(), exportedNumber(p.Mobile), exportedNumber(p.Phone1), exportedNumber(p.Phone2),
            exportedNumber(p.Fax), p.Email.str(), p.Homepage.str(), p.Address.str(), p.Title.str(), p.Office.str(),
            p.Info.str(), dt::formatDateTime("yyyy.mm.dd hh:nn", p.RegDate),
        };
        for (int c = 0; c <= lastCol; ++c) {
            const std::string &v = values[std::size_t(c)];
            // Empty values leave the cell unwritten but still formatted.
            if (v.empty()) continue;
            sheet.setText(i + 1, c, v);
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], workbook::displayWidth(v));
        }
        if (afterRow) afterRow();
    }
    // Widths are known only after the last row: a column whose longest text, title included,
    // measures 13 is set to 15.
    for (int c = 0; c <= lastCol; ++c) sheet.setColumnWidth(c, widths[std::size_t(c)] + WidthPadding);
}

bool WriteAddressWorkbook(const std::string &path, const std::vector<const TPersonRec *> &persons, std::string *error,
                          const std::function<void()> &afterRow)
{
    workbook::SheetWriter sheet("주소록");
    // afterRow has run for every person before the save starts, so a full row count does not yet
    // mean that the file was written.
    FillExportSheet(sheet, persons, afterRow);
    return sheet.save(path, error);
}
