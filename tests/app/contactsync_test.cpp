// The address book window exchanging its persons and groups with the Google Contacts feeds, over
// real HTTP against the fake, wired as the program wires it.

#include "app/program.h"

#include "addressbook/address.h"
#include "addressbook/addresslist.h"
#include "controls/HyperGrid.h"
#include "core/appstate.h"
#include "fakes/fake_google_contacts.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "online/contactsops.h"
#include "online/navigate.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <set>

namespace {

// The seeded contacts and the owner's entry carry their number under this one phone type.
constexpr const char *Mobile = "http://schemas.google.com/g/2005#mobile";
// Digits alone, while the owner's entry in the fake has the same number as "010-9999-8888".
// Recognising the owner therefore needs a comparison that ignores the hyphens.
constexpr const char *OwnerPhone = "01099998888";

// For 0 to 119 this gives 010-2000-1000 to 010-2000-1119: all distinct, and none equal to the
// owner's number.
std::string number(int i)
{
    return "010-2000-" + std::to_string(1000 + i);
}

class ContactSyncTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown, which then finds some of the
    // pointers still null; resetting those does no harm.
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        MessageBox::reset();
        state.Data.Settings.GoogleId = "me@gmail.com";
        state.Data.Settings.CellPhone = OwnerPhone;
        state.Google.Code = "4/code";
        state.Google.AccessToken = google.accessToken();
        state.Google.RefreshToken = "google-refresh";
        state.Google.Expiry = dt::now() + 1;
        client = std::make_unique<TNavigateClient>(state);
        // The fake's address must be in place before the first request, or the client would turn
        // to its own default host.
        client->Hosts.GoogleContacts = google.baseUrl();
        ops = std::make_unique<TGoogleContactsOps>(*client);
        ops->ShowBusy = [this](const std::string &text) { busy.push_back(text); };

        // Google: three groups, 120 contacts in them (read in pages of 50), and the owner's own entry.
        google.setPageSize(50);
        for (const char *name : {"친구", "회사", "동창"}) groupIds.push_back(google.addGroup(name));
        // With the owner added below, the feed holds 121 entries, so reading it in pages of 50
        // takes three requests. The remainder i % 3 spreads the persons evenly: 0, 3, 6 and so on
        // go to the first group, 40 to each.
        for (int i = 0; i < 120; ++i) {
            FakeGoogleContacts::Contact c;
            c.fullName = "사람" + std::to_string(i);
            c.phones = {{Mobile, number(i)}};
            c.groups = {"6", groupIds[static_cast<std::size_t>(i % 3)]};
            google.addContact(c);
        }
        FakeGoogleContacts::Contact owner;
        owner.fullName = "나 본인";
        owner.phones = {{Mobile, "010-9999-8888"}};
        ownerId = google.addContact(owner);
        // The etag is kept because a change to the entry would give it a new one; an upload test
        // compares it afterwards.
        ownerEtag = google.contact(ownerId)->etag;
    }
    void TearDown() override
    {
        // The window goes first, since its link refers to the client and the operations, and the
        // operations were built on the client. The resource bundle is closed once the window is
        // gone.
        form.reset();
        ops.reset();
        client.reset();
        MessageBox::reset();
        resources::closeBundle();
    }

    // A failed assertion in here returns from this helper alone, not from the calling test.
    void open()
    {
        LoadAddressBook(book, state.Data.Settings);
        form = std::make_unique<TFrmAddress>(book, state.Data);
        // A geocoder that finds nothing keeps address lookups off the network.
        form->SetGeocoder([](const std::string &, double &, double &) { return false; });
        form->SetGoogleLink(MakeContactsLink(*client, *ops, [this] { ++busyEnded; }));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // The result is null for an unknown object name, and the callers use it unchecked.
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(name); }
    THyperGrid *grid() const { return form->findChild<THyperGrid *>("HygMember"); }

    // Callers check the results straight after this, so the work the click leaves in the event
    // loop is run here.
    void read()
    {
        button("BtnReadGoogle")->click();
        fakes::runPending();
    }
    // The upload runs from batch to batch until the window has saved and closed.
    void upload(const std::function<void()> &meanwhile = {})
    {
        button("BtnWriteGoogle")->click();
        // This runs after the click but before the wait below turns the event loop again, so it
        // sees the upload half done.
        if (meanwhile) meanwhile();
        // A hidden window is the sign of success. A failed upload leaves it open, so a test of
        // that case clicks the button itself.
        ASSERT_TRUE(fakes::waitUntil([this] { return !form->isVisible(); }, "the end of the upload"));
    }
    // Row 0 is the heading, so a found row is at least 1, and -1 means that the name is not
    // listed. Of equal names the first counts.
    int rowOf(const std::string &name) const
    {
        for (int r = 1; r < grid()->RowCount(); ++r)
            if (grid()->CellText(ColName, r) == name) return r;
        return -1;
    }
    // Expects a row as rowOf counts them, with the heading as 0. The Qt view below counts from the
    // first person, hence row - 1: row 2 is its row 1.
    void typeName(int row, const QString &name)
    {
        grid()->setFocus();
        grid()->setCurrentCell(row - 1, ColName);
        grid()->SetEditorMode(true);
        // Entering editor mode moves the focus into the cell's line edit, which is how it is found
        // here.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->setText(name);
        grid()->SetEditorMode(false);
        QCoreApplication::processEvents();
    }
    std::size_t batchPosts() const
    {
        return google.requests("POST", "/m8/feeds/contacts/me@gmail.com/full/batch").size() +
               google.requests("POST", "/m8/feeds/groups/me@gmail.com/full/batch").size();
    }

    TempHome home_;
    FakeGoogleContacts google{"me@gmail.com"};
    std::vector<std::string> groupIds;
    std::string ownerId, ownerEtag;
    TAppState state;
    AddressBook book;
    std::unique_ptr<TNavigateClient> client;
    std::unique_ptr<TGoogleContactsOps> ops;
    std::unique_ptr<TFrmAddress> form;
    std::vector<std::string> busy;
    int busyEnded = 0;
};

TEST_F(ContactSyncTest, AReadFillsTheBookAndAnUploadWithoutChangesSendsNothing)
{
    open();
    ASSERT_TRUE(button("BtnReadGoogle")->isEnabled());
    EXPECT_FALSE(button("BtnWriteGoogle")->isEnabled()) << "only after a read";
    read();

    EXPECT_FALSE(button("BtnReadGoogle")->isEnabled());
    EXPECT_TRUE(button("BtnWriteGoogle")->isEnabled());
    EXPECT_GE(rowOf("사람0"), 1);
    EXPECT_GE(rowOf("사람119"), 1);
    EXPECT_EQ(rowOf("나 본인"), -1) << "the owner's own contact is not a person of its own";
    EXPECT_GE(rowOf("나"), 1);
    const std::string groups = text::fromCp949(fakes::fileBytes(client->DataFolder() + "group.org"));
    // Three line ends mean one line for each added group; the group "6", which the contacts also
    // belong to, gets none.
    EXPECT_EQ(std::count(groups.begin(), groups.end(), '\n'), 3);
    form->grab().save("/tmp/feeds-address-after-read.png");

    upload();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(batchPosts(), 0u) << "nothing changed since the read";
    // Two exchanges ran but one end is counted: a successful read leaves the count alone, and the
    // upload raises it even with nothing to send.
    EXPECT_EQ(busyEnded, 1);
    EXPECT_EQ(book.PersonList.size(), 121u) << "the book was saved with the read persons";
}

TEST_F(ContactSyncTest, EditsDeletionsAndAdditionsReachGoogleAndAFailedEntryIsNamed)
{
    open();
    read();
    typeName(rowOf("사람1"), QString::fromUtf8("고친 사람"));
    // The characters &, < and > have a meaning in XML, so this name survives the trip only if it
    // is escaped on the way out.
    typeName(rowOf("사람2"), QString::fromUtf8("Tom & <Jerry>"));
    const int gone = rowOf("사람3");
    ASSERT_GE(gone, 1);
    // The index counts from the first person, without the heading, so grid row 4 would be index 3.
    form->RemoveShownPerson(gone - 1);
    button("BtnAdd")->click();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromUtf8("정약용"));
    grid()->SetEditorMode(false);
    QCoreApplication::processEvents();
    // The fake matches the name as uploaded, so this is the new name and not "사람1".
    google.failEntriesNamed("고친 사람", 500, "Internal Server Error");

    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    upload([this] {
        // Between two batches the window can neither be left nor edited.
        ASSERT_TRUE(form->Syncing());
        // While batches are under way, closing the window must be refused, or the upload would
        // lose the window it reports to.
        form->reject();
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(grid()->isEnabled());
        EXPECT_FALSE(button("BtnOk")->isEnabled());
    });
    EXPECT_EQ(busy.front(), "주소록 구글형식 전환중...");
    EXPECT_EQ(busyEnded, 1);

    // A multiset keeps equal names apart, so an entry added twice would show in the counts.
    std::multiset<std::string> names;
    for (const auto &c : google.contacts()) names.insert(c.fullName);
    EXPECT_EQ(names.size(), 121u) << "120 read, one deleted, one added, and the owner's";
    EXPECT_EQ(names.count("사람3"), 0u);
    EXPECT_EQ(names.count("Tom & <Jerry>"), 1u);
    EXPECT_EQ(names.count("정약용"), 1u);
    EXPECT_EQ(names.count("사람1"), 1u) << "the failed update changed nothing";
    ASSERT_TRUE(google.contact(ownerId).has_value());
    EXPECT_EQ(google.contact(ownerId)->etag, ownerEtag) << "the owner's entry is untouched";

    int updates = 0;
    for (const auto &op : google.batches()) updates += op.type == "update";
    // The refused update of "사람1" counts as well, since it was sent; the other is "사람2".
    EXPECT_EQ(updates, 2);

    ASSERT_FALSE(MessageBox::shown().empty());
    const std::string report = MessageBox::shown().back().text;
    EXPECT_NE(report.find("고친 사람: 500 Internal Server Error"), std::string::npos) << report;
    EXPECT_EQ(report.find("Tom"), std::string::npos) << report;
}

TEST_F(ContactSyncTest, AFailedRequestEndsTheBusyStateAndBringsTheButtonsBack)
{
    open();
    // The failure applies to one request, so the second read below succeeds without further setup.
    google.failNextRequest("GET", "/m8/feeds/contacts/me@gmail.com/full", 500, "boom");
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    read();
    ASSERT_FALSE(MessageBox::shown().empty());
    EXPECT_EQ(MessageBox::shown().back().text, "구글 주소록 읽기에 실패하였습니다.\n서버 요청 실패: 500 - boom");
    EXPECT_TRUE(button("BtnReadGoogle")->isEnabled());
    EXPECT_FALSE(button("BtnWriteGoogle")->isEnabled());

    read();
    ASSERT_TRUE(button("BtnWriteGoogle")->isEnabled());
    typeName(rowOf("사람1"), QString::fromUtf8("고친 사람"));
    google.failNextRequest("POST", "/m8/feeds/contacts/me@gmail.com/full/batch", 503, "later");
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    // Clicked directly, because upload() would wait for a window that stays open here.
    button("BtnWriteGoogle")->click();
    fakes::runPending();
    EXPECT_TRUE(form->isVisible()) << "nothing saved";
    EXPECT_EQ(busyEnded, 2) << "after the failed read and after the failed upload";
    EXPECT_EQ(MessageBox::shown().back().text, "구글 주소록 저장에 실패하였습니다.\n서버 요청 실패: 503 - later");
    EXPECT_TRUE(button("BtnReadGoogle")->isEnabled());
    EXPECT_FALSE(form->Syncing());
}

} // namespace
