// The address book as the user meets it in the running program: a workbook read into the book, a
// person edited in the person editor, the book saved to a workbook, the program started again; and
// the book read from the Google contacts, a person edited and uploaded, the program started again.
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
#include <QFileInfo>

#include <map>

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
    std::vector<std::string> personLines() const { return homeFileLines("vask/person.dat"); }
    int linesWith(const std::string &part) const
    {
        int n = 0;
        for (const std::string &line : personLines()) n += line.find(part) != std::string::npos;
        return n;
    }
    // The person of the grid's current row edited in the person editor: its e-mail and note typed,
    // taken with OK.
    void editCurrentPerson()
    {
        ASSERT_TRUE(click("BtnEdit")) << traceText();
        ASSERT_TRUE(type("EdEmail", Email)) << traceText();
        ASSERT_TRUE(type("EdComment", Note)) << traceText();
        ASSERT_TRUE(click("BtnOk")) << traceText(); // the editor's, which is the modal window now
    }
    // Errors in the trace besides the requests made again while a window was still opening.
    int errors() const
    {
        int n = 0;
        for (const std::string &line : trace()) n += line.rfind("error:", 0) == 0 && line.rfind("error: cannot ", 0) != 0;
        return n;
    }
    // The saved line of the person of that name (empty when there is none).
    std::string personLine(const std::string &name) const
    {
        for (const std::string &line : personLines())
            if (line.find(name) != std::string::npos) return line;
        return {};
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
    // Ended through its exit and started again in the same home: the book reads as it was left
    // (these person lines), and saves to the same workbook rows.
    void startAgainKeepingTheBook(const std::vector<std::string> &saved, const std::vector<std::string> &exported)
    {
        ASSERT_TRUE(exitProgram()) << traceText();
        EXPECT_EQ(personLines(), saved);
        const int evaluations = count("evaluation:");
        const int armed = count("poll timer armed");
        startProgram();
        ASSERT_TRUE(started(evaluations, armed)) << traceText();
        EXPECT_EQ(exportBook(), exported) << traceText();
        ASSERT_TRUE(click("BtnClose")) << traceText();
        EXPECT_EQ(personLines(), saved);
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

    // The first newcomer edited in the person editor.
    ASSERT_NO_FATAL_FAILURE(editCurrentPerson());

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
    ASSERT_NO_FATAL_FAILURE(startAgainKeepingTheBook(saved, exported));
    EXPECT_EQ(errors(), 0) << traceText();
    EXPECT_TRUE(exitProgram()) << traceText();
}

// The contacts of the signed-in Google account read into the book (the address among them placed
// on the map through the geo API), one of them edited and uploaded: Google holds the edit and
// nothing else changed there; started again, the book is as it was left.
TEST_F(AddressRoad, GoogleContactsAreReadEditedUploadedAndTheBookIsAsLeftAfterARestart)
{
    ASSERT_TRUE(started(0, 0)) << traceText();
    std::map<std::string, std::string> etags; // contact id -> etag before the upload
    for (const FakeGoogleContacts::Contact &c : fakes.contacts.contacts()) etags[c.id] = c.etag;
    ASSERT_EQ(etags.size(), 3u);

    // The read: the groups and contacts feeds, then one geo look-up, for the one address.
    ASSERT_TRUE(request(".show", "address", "window opening: address")) << traceText();
    ASSERT_TRUE(click("BtnReadGoogle")) << traceText();
    ASSERT_TRUE(waitFor([&] { return fakes.local.transRequests() > 0; }, PollMs)) << traceText();
    EXPECT_FALSE(fakes.contacts.requests("GET", "/m8/feeds/groups/me@gmail.com/full").empty());
    EXPECT_FALSE(fakes.contacts.requests("GET", "/m8/feeds/contacts/me@gmail.com/full").empty());

    // The second contact found by its name and edited, then the upload, which saves and closes the
    // window.
    const std::string edited = RoadFakes::ContactName[1];
    ASSERT_TRUE(type("EdPeople", edited)) << traceText();
    ASSERT_TRUE(click("BtnFind")) << traceText();
    ASSERT_NO_FATAL_FAILURE(editCurrentPerson());
    ASSERT_TRUE(click("BtnWriteGoogle")) << traceText();
    ASSERT_TRUE(waitFor([&] { return linesWith(Email) == 1; }, PollMs)) << traceText();
    const std::vector<std::string> saved = personLines();
    EXPECT_EQ(saved.size(), 4u); // the owner and the three contacts
    for (const char *name : RoadFakes::ContactName) EXPECT_EQ(linesWith(name), 1) << name;
    EXPECT_NE(personLine(edited).find(Email), std::string::npos) << personLine(edited);
    EXPECT_NE(personLine(edited).find(Note), std::string::npos) << personLine(edited);
    const std::string placed = personLine(RoadFakes::ContactName[0]);
    EXPECT_NE(placed.find(RoadFakes::ContactAddress), std::string::npos) << placed;
    EXPECT_NE(placed.find(RoadFakes::ContactMapX), std::string::npos) << placed;
    EXPECT_NE(placed.find(RoadFakes::ContactMapY), std::string::npos) << placed;
    EXPECT_EQ(fakes.local.addrRequests(), 1);

    // Google holds the edit, in one update of that contact; the others are as they were.
    std::vector<std::string> sent;
    for (const FakeGoogleContacts::BatchOperation &op : fakes.contacts.batches())
        sent.push_back(op.type + " " + op.name + " " + std::to_string(op.status));
    EXPECT_EQ(sent, std::vector<std::string>{"update " + edited + " 200"});
    const std::optional<FakeGoogleContacts::Contact> onGoogle = fakes.contacts.contactNamed(edited);
    ASSERT_TRUE(onGoogle);
    std::vector<std::string> emails;
    for (const auto &[rel, address] : onGoogle->emails) emails.push_back(address);
    EXPECT_EQ(emails, std::vector<std::string>{Email});
    EXPECT_EQ(onGoogle->content, Note);
    for (const FakeGoogleContacts::Contact &c : fakes.contacts.contacts())
        EXPECT_EQ(c.etag != etags[c.id], c.fullName == edited) << c.fullName;
    EXPECT_EQ(fakes.contacts.contacts().size(), 3u);

    // Saved to a workbook, started again: the book reads as it was left.
    const std::vector<std::string> exported = exportBook();
    ASSERT_FALSE(exported.empty()) << traceText();
    ASSERT_TRUE(click("BtnClose")) << traceText();
    ASSERT_NO_FATAL_FAILURE(startAgainKeepingTheBook(saved, exported));

    // Read again and uploaded at once: the book matches Google as it was left, so nothing is sent
    // and the book saved is the same.
    const std::size_t feedReads = fakes.contacts.requests("GET", "/m8/feeds/contacts/me@gmail.com/full").size();
    const int lookUps = fakes.local.transRequests();
    ASSERT_TRUE(request(".show", "address", "window opening: address")) << traceText();
    ASSERT_TRUE(click("BtnReadGoogle")) << traceText();
    ASSERT_TRUE(waitFor([&] { return fakes.local.transRequests() > lookUps; }, PollMs)) << traceText();
    EXPECT_GT(fakes.contacts.requests("GET", "/m8/feeds/contacts/me@gmail.com/full").size(), feedReads);
    const QDateTime before = QFileInfo(home.path() + "/vask/person.dat").lastModified();
    ASSERT_TRUE(click("BtnWriteGoogle")) << traceText();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(home.path() + "/vask/person.dat").lastModified() > before; }, PollMs))
        << traceText();
    EXPECT_EQ(fakes.contacts.batches().size(), 1u);
    EXPECT_EQ(personLines(), saved);
    EXPECT_EQ(errors(), 0) << traceText();
    EXPECT_TRUE(exitProgram()) << traceText();
}

} // namespace
