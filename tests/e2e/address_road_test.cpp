// The address book as the user meets it in the running program: a workbook read into the book, a
// person edited in the person editor, the book saved to a workbook, the program started again.
// Everything inside the windows is done through the program's own requests (core/trace.h): the
// file chosen in the file dialog, the answers of the message boxes, typing and clicks by control.

#include "e2e/road_run.h"
#include "addressbook/addressstore.h"
#include "addressbook/addressworkbook.h"
#include "platform/workbook.h"

#include <array>
#include <memory>

#include <QDate>
#include <QDir>

namespace {

using namespace road;

constexpr const char *Email = "road.test@example.com";
constexpr const char *Note = "길에서 바꾼 메모";

// A workbook of three persons with valid numbers in the exchange layout, as the book saves one.
bool writeFixture(const std::string &path)
{
    const std::vector<std::array<const char *, 4>> rows = {
        {"me00001", "김하나", "01011112222", ""}, {"me00002", "박두리", "01033334444", "0212345678"}, {"me00003", "이세진", "01055556666", ""}};
    RecordList<TPersonRec> persons;
    std::vector<const TPersonRec *> order;
    for (const auto &[id, name, mobile, phone] : rows) {
        auto p = std::make_unique<TPersonRec>();
        p->Id = id;
        p->Name = name;
        p->Mobile = mobile;
        p->Phone1 = phone;
        order.push_back(p.get());
        persons.push_back(std::move(p));
    }
    return WriteAddressWorkbook(path, order);
}

// The rows of a sheet, each its cells joined by "|", in order.
std::vector<std::string> rowsOf(const workbook::SheetData &sheet)
{
    std::vector<std::string> rows;
    for (int r = 0; r < sheet.rows; ++r) {
        std::string row;
        for (int c = 0; c < sheet.columns; ++c) row += (c ? "|" : "") + sheet.cell(r, c);
        rows.push_back(row);
    }
    return rows;
}

class AddressRoad : public RoadRun {
protected:
    void SetUp() override
    {
        prepareHome();
        // The documents folder (where the book is saved to a workbook) inside the home folder.
        extraEnv.insert("HOME", home.path());
        extraEnv.insert("XDG_DOCUMENTS_DIR", home.path() + "/Documents");
        extraEnv.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        QDir().mkpath(home.path() + "/Documents");
        startProgram();
    }

    std::string exportPath() const
    {
        return (home.path() + "/Documents/Mirellon/주소록(" + QDate::currentDate().toString("yyyyMMdd") + ").xlsx")
            .toStdString();
    }
    std::vector<std::string> personLines() const
    {
        QFile f(home.path() + "/vask/person.dat");
        std::vector<std::string> lines;
        if (!f.open(QIODevice::ReadOnly)) return lines;
        for (const std::string &line : text::splitLines(text::fromCp949(f.readAll().toStdString())))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    int linesWith(const std::string &part) const
    {
        int n = 0;
        for (const std::string &line : personLines()) n += line.find(part) != std::string::npos;
        return n;
    }
    // Opens the address book and saves it to a workbook (its message answered); the rows saved.
    std::vector<std::string> exportBook()
    {
        QFile::remove(QString::fromStdString(exportPath()));
        if (!request(".show", "address", "window opening: address")) return {};
        if (!request(".answer", "1", "answer queued: 1") || !click("BtnExcel")) return {};
        if (!waitFor([&] { return workbook::readActiveSheet(exportPath()).ok(); }, PollMs)) return {};
        return rowsOf(workbook::readActiveSheet(exportPath()).sheet);
    }
};

TEST_F(AddressRoad, ImportedAndEditedPersonsAreSavedToAWorkbookAndTheBookIsAsLeftAfterARestart)
{
    ASSERT_TRUE(started(0, 0)) << traceText();

    // The workbook read in: the file chosen, the count told.
    ASSERT_TRUE(request(".show", "address", "window opening: address")) << traceText();
    const std::string fixture = run.filePath("주소.xlsx").toStdString();
    ASSERT_TRUE(writeFixture(fixture));
    ASSERT_TRUE(request(".file", fixture, "file queued:")) << traceText();
    ASSERT_TRUE(request(".answer", "1", "answer queued: 1")) << traceText();
    ASSERT_TRUE(click("BtnRead")) << traceText();

    // The first newcomer edited in the person editor: its e-mail and note typed, taken with OK.
    ASSERT_TRUE(click("BtnEdit")) << traceText();
    ASSERT_TRUE(type("EdEmail", Email)) << traceText();
    ASSERT_TRUE(type("EdComment", Note)) << traceText();
    ASSERT_TRUE(click("BtnOk")) << traceText(); // the editor's, which is the modal window now

    // The book saved with the window's OK: the owner and the three persons of the workbook, the
    // edited one with both fields.
    ASSERT_TRUE(click("BtnOk")) << traceText();
    ASSERT_TRUE(waitFor([&] { return linesWith(Email) == 1; }, PollMs)) << traceText();
    const std::vector<std::string> saved = personLines();
    EXPECT_EQ(saved.size(), 4u);
    EXPECT_EQ(linesWith(Note), 1);
    for (const char *name : {"김하나", "박두리", "이세진"}) EXPECT_EQ(linesWith(name), 1) << name;

    // Saved to a workbook: a header row and a row per person, the edit in it.
    const std::vector<std::string> exported = exportBook();
    ASSERT_FALSE(exported.empty()) << traceText();
    int edited = 0;
    for (const std::string &row : exported) edited += row.find(Email) != std::string::npos && row.find(Note) != std::string::npos;
    EXPECT_EQ(edited, 1);
    ASSERT_TRUE(click("BtnClose")) << traceText();

    // Started again in the same home: the book reads as it was left, and saves to the same rows.
    ASSERT_TRUE(exitProgram()) << traceText();
    EXPECT_EQ(personLines(), saved);
    const int evaluations = count("evaluation:");
    const int armed = count("poll timer armed");
    startProgram();
    ASSERT_TRUE(started(evaluations, armed)) << traceText();
    EXPECT_EQ(exportBook(), exported) << traceText();
    ASSERT_TRUE(click("BtnClose")) << traceText();
    EXPECT_EQ(personLines(), saved);
    // Errors besides the requests made again while a window was still opening.
    int errors = 0;
    for (const std::string &line : trace()) errors += line.rfind("error:", 0) == 0 && line.rfind("error: cannot ", 0) != 0;
    EXPECT_EQ(errors, 0) << traceText();
    EXPECT_TRUE(exitProgram()) << traceText();
}

} // namespace
