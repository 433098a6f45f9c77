/*
 * Checks the window that lists the sender numbers, which come from sent.dat and from the two phone
 * settings. The fixture writes a file with two numbers and sets the cell phone to one of them; a
 * test changes that before it builds its window, since the window is given the store and the root
 * folder at construction. Deleting runs from marks in the fixed column over a question box to the
 * rewritten file.
 */
#include "sms/sent.h"

#include "controls/HyperGrid.h"
#include "core/data.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "platform/dialogs.h"
#include "sms/senthistory.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QtTest/QTest>

using fakes::child;
using fakes::fileBytes;
using fakes::writeBytes;

namespace {

class SenderNumbers : public ::testing::Test {
protected:
    SenderNumbers()
    {
        MessageBox::reset();
        root = home.path().toStdString();
        file = root + "/sent.dat";
        writeBytes(file, "010-1111-2222\r\n01033334444\r\n");
        store.Settings.CellPhone = "01033334444"; // already listed, with other digits grouping
        store.Settings.MyPhone = "";
    }
    ~SenderNumbers() override { MessageBox::reset(); }

    std::vector<std::string> rows(TFrmSent &w)
    {
        auto *g = child<THyperGrid>(w, "HygData");
        std::vector<std::string> out;
        for (int r = 1; r < g->RowCount(); ++r)
            out.push_back(g->CellText(1, r));
        return out;
    }
    void doubleClick(TFrmSent &w, int row)
    {
        auto *g = child<THyperGrid>(w, "HygData");
        const QRect cell = g->visualRect(g->model()->index(row - 1, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }

    TempHome home;
    std::string root, file;
    TDataStore store;
};

} // namespace

// The setting and the second line of the file are the same phone, so two rows show, not three.
// SelectNumber compares digits too: without dashes it still finds row 1.
TEST_F(SenderNumbers, ListsEachNumberOnceAndPicksByDigits)
{
    TFrmSent w(store, root);
    w.show();
    EXPECT_EQ(rows(w), (std::vector<std::string>{"010-1111-2222", "010-3333-4444"}));
    w.SelectNumber("01011112222");
    EXPECT_EQ(child<THyperGrid>(w, "HygData")->Row(), 1);
    doubleClick(w, 2);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.Result(), "010-3333-4444");
}

TEST_F(SenderNumbers, TheOwnNumbersOfTheSettingsAreShownButNeverWritten)
{
    // Now the setting is a third phone: header plus three rows make 4. After Yes only the header
    // and this number are left, 2 rows, because it does not come from the file.
    store.Settings.CellPhone = "01055556666";
    struct Case {
        const char *what;
        MessageBox::Button answer;
        std::string bytes;
        int gridRows;
    } cases[] = {
        {"no", MessageBox::Button::No, "010-1111-2222\r\n01033334444\r\n", 4},
        {"yes", MessageBox::Button::Yes, "", 2},
    };
    // The "no" case has to come first: "yes" empties the file, which the fixture writes once for
    // both.
    for (const Case &c : cases) {
        MessageBox::reset();
        TFrmSent w(store, root);
        auto *g = child<THyperGrid>(w, "HygData");
        EXPECT_EQ(rows(w).back(), "010-5555-6666") << c.what;
        g->reportFixedClick(0, 0); // all
        MessageBox::setNextAnswer(c.answer);
        child<QPushButton>(w, "BtnDel")->click();
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text, "'번호 3개'를 삭제하시겠습니까?") << c.what;
        EXPECT_EQ(fileBytes(file), c.bytes) << c.what;
        EXPECT_EQ(g->RowCount(), c.gridRows) << c.what;
        // The marks are gone whatever the answer: deleting again asks nothing.
        MessageBox::reset();
        child<QPushButton>(w, "BtnDel")->click();
        EXPECT_TRUE(MessageBox::shown().empty()) << c.what;
    }
}

TEST_F(SenderNumbers, DeletingOneKeepsTheOthers)
{
    TFrmSent w(store, root);
    child<THyperGrid>(w, "HygData")->reportFixedClick(0, 1);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    child<QPushButton>(w, "BtnDel")->click();
    EXPECT_EQ(MessageBox::shown().at(0).text, "'010-1111-2222' 번호를 삭제하시겠습니까?");
    // The remaining line keeps the form it had in the file; the dashes are put in for the grid
    // alone.
    EXPECT_EQ(fileBytes(file), "01033334444\r\n");
    EXPECT_EQ(rows(w), std::vector<std::string>{"010-3333-4444"});
}

TEST_F(SenderNumbers, WithoutTheFileOnlyTheSettingsNumbersShow)
{
    QFile::remove(QString::fromStdString(file));
    store.Settings.MyPhone = "0311112222";
    TFrmSent w(store, root);
    // The cell phone comes before the other own number.
    EXPECT_EQ(rows(w), (std::vector<std::string>{"010-3333-4444", "031-111-2222"}));
}
