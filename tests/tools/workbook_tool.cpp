// The address book's workbooks outside the program, for tests/fixtures/workbooks/make_workbooks.sh
// and for timing:
//   mirellon_workbook_tool template OUT.xlsx          the empty exchange sheet (the bundled template)
//   mirellon_workbook_tool export OUT.xlsx N [CSV]    an export of a made-up book of N persons, and
//                                                     the rows a spreadsheet shows for it as CSV
//   mirellon_workbook_tool bench N                    times the export and the import of N persons

#include "addressbook/addressworkbook.h"
#include "controls/PhoneEdit.h"
#include "platform/datetime.h"
#include "platform/workbook.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A book of n persons with Hangul names, numbers of every kind and some empty fields.
RecordList<TPersonRec> madeUpBook(int n)
{
    // The person number i picks every value below, so the same n gives the same book each time and
    // two runs can be compared.
    static const char *family[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
    static const char *given[] = {"민준", "서연", "도윤", "하은", "시우", "지유", "주원", "서윤", "하준", "지민"};
    RecordList<TPersonRec> book;
    for (int i = 1; i <= n; ++i) {
        auto p = std::make_unique<TPersonRec>();
        char id[16], mobile[16], phone[16], mail[40], address[80];
        // The ids run one ahead of the person number: person 1 gets me00002.
        std::snprintf(id, sizeof id, "me%05d", i + 1);
        // The padding gives fixed lengths: person 12 gets the mobile 01010000012 (11 digits) and,
        // with the next line, the phone 0210000012 (10 digits).
        std::snprintf(mobile, sizeof mobile, "0101%07d", i);
        std::snprintf(phone, sizeof phone, "02%08d", 10000000 + i);
        std::snprintf(mail, sizeof mail, "p%d@example.com", i);
        std::snprintf(address, sizeof address, "서울 중구 세종대로 %d", i);
        p->Id = id;
        // The family name changes with each person and the given name with each ten; the number at
        // the end keeps names apart once the pairs repeat after 100 persons. Person 12 takes
        // family[2], given[1] and "12", which makes 박서연12.
        p->Name = std::string(family[i % 10]) + given[(i / 10) % 10] + std::to_string(i);
        p->Mobile = mobile;
        // Phone1, Fax, Homepage and Title are filled at different intervals, so the rows mix full
        // and blank cells. Phone2 is not set for anyone.
        if (i % 2 == 0) p->Phone1 = phone;
        if (i % 5 == 0) p->Fax = "031" + std::to_string(1000000 + i);
        p->Email = mail;
        if (i % 3 == 0) p->Homepage = "www.example.com/~p" + std::to_string(i);
        p->Address = address;
        p->Title = i % 4 == 0 ? "과장" : "";
        p->Office = "한빛상사";
        p->Info = "메모 " + std::to_string(i);
        // The date counts in days: .4375 is 10:30 and 1/1440 is one minute, so person 30 is
        // registered at 11:00.
        p->RegDate = 45306.4375 + i / 1440.0;
        book.push_back(std::move(p));
    }
    return book;
}

// A number as the CSV should show it. An empty field is answered here and does not reach
// FormatPhoneNumber, so its cell stays blank.
std::string formatted(const BookText<20> &n)
{
    return n.empty() ? std::string() : TPhoneEdit::FormatPhoneNumber(n.str());
}

int usage()
{
    std::fprintf(stderr, "usage: mirellon_workbook_tool template OUT | export OUT N [CSV] | bench N\n");
    return 2;
}

// The steady clock does not jump when the system time is set, so a difference of two readings is a
// true duration; it is returned with its fraction.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "template" && argc == 3) {
        // An empty list of persons makes the writer produce the sheet without data rows.
        if (!WriteAddressWorkbook(argv[2], {}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "export" && (argc == 4 || argc == 5)) {
        // Text that is not a number counts as 0 here and gives an empty book. The book must stay
        // alive as long as order is used, since order hands out pointers to persons.
        const auto book = madeUpBook(std::atoi(argv[3]));
        const auto order = ExportOrder(book);
        if (!WriteAddressWorkbook(argv[2], order, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (argc == 5) {
            // Binary mode keeps the line ends as a bare "\n" on each platform, so the CSV compares
            // equal byte for byte.
            std::ofstream csv(argv[4], std::ios::binary);
            std::string line;
            for (const auto &t : ExchangeTitles()) line += (line.empty() ? "" : ",") + t;
            csv << line << "\n";
            // The same order that filled the workbook drives the CSV, so row k of one is row k of
            // the other. The cells are joined without quoting, which works because madeUpBook puts
            // no comma, quote or line break into its texts; keep that in mind when changing them.
            // The cells must also follow the order of ExchangeTitles.
            for (const TPersonRec *p : order) {
                csv << p->Name.str() << ',' << formatted(p->Mobile) << ',' << formatted(p->Phone1) << ','
                    << formatted(p->Phone2) << ',' << formatted(p->Fax) << ',' << p->Email.str() << ','
                    << p->Homepage.str() << ',' << p->Address.str() << ',' << p->Title.str() << ','
                    << p->Office.str() << ',' << p->Info.str() << ','
                    << dt::formatDateTime("yyyy.mm.dd hh:nn", p->RegDate) << "\n";
            }
        }
        return 0;
    }
    if (command == "bench" && argc == 3) {
        const int n = std::atoi(argv[2]);
        const auto book = madeUpBook(n);
        // The folder and the workbook in it are removed when dir goes out of scope, on the failing
        // returns too.
        QTemporaryDir dir;
        const std::string path = dir.filePath("bench.xlsx").toStdString();

        auto start = std::chrono::steady_clock::now();
        // ExportOrder is called inside the timed span, so the export time includes the sorting out
        // of the persons as well as the saving.
        if (!WriteAddressWorkbook(path, ExportOrder(book), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double exportMs = msSince(start);

        start = std::chrono::steady_clock::now();
        // Reading the file is timed apart from ImportRows, and the sheet read once serves both
        // imports below, so neither import time contains file work.
        const auto read = workbook::readActiveSheet(path);
        const double readMs = msSince(start);
        if (!read.ok()) {
            std::fprintf(stderr, "%s\n", read.detail.c_str());
            return 1;
        }
        RecordList<TPersonRec> persons;
        long long counter = 1;
        start = std::chrono::steady_clock::now();
        // persons is empty here, so this run measures adding.
        const auto fresh = ImportRows(read.sheet, persons, counter, 45400, {});
        const double addMs = msSince(start);
        start = std::chrono::steady_clock::now();
        // The same rows meet the persons added a moment ago, so this run measures finding and
        // updating them.
        const auto again = ImportRows(read.sheet, persons, counter, 45401, {});
        const double updateMs = msSince(start);

        std::printf("persons %d\nexport (fill and save .xlsx) %.0f ms\nread sheet %.0f ms\n"
                    "import into an empty book %.0f ms (%d added)\nimport again (every row an update) %.0f ms (%d updated)\n",
                    n, exportMs, readMs, addMs, fresh.Counter, updateMs, again.Counter);
        // The bench is also a check of the round trip: with n = 100, a count of 99 in either
        // import gives exit status 1.
        return fresh.Counter == n && again.Counter == n ? 0 : 1;
    }
    return usage();
}
