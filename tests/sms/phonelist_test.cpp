/*
 * Opens the recipient list window on a file with one number per line and checks what its grid
 * shows and which number comes back. runList queues the user's part and then calls the modal
 * routine, so the play function works on the window from inside its event loop. doubleClick is the
 * pick that ends the window with a number.
 */
#include "sms/phonelist.h"

#include "controls/HyperGrid.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

using fakes::child;

namespace {

// Runs ShowRecipientList and plays the user on the open window once it shows.
std::string runList(const std::string &file, const std::function<void(TFrmList &)> &play, QPoint *shownAt = nullptr)
{
    // Queued before the modal call, because ShowRecipientList does not come back until the window
    // has closed.
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<TFrmList *>(QApplication::activeModalWidget());
        if (!w) {
            ADD_FAILURE() << "the list is not shown";
            return;
        }
        if (shownAt)
            *shownAt = w->pos();
        play(*w);
    });
    // Preset so that the missing-file test proves the output is emptied when nothing is picked.
    std::string number = "stale";
    ShowRecipientList(nullptr, file, 30, number, 40, [](const std::string &n) {
        return n == "01011112222" ? std::string("김철수") : std::string();
    });
    return number;
}

void doubleClick(TFrmList &w, int row)
{
    auto *g = child<THyperGrid>(w, "HygData");
    // Grid rows count the header as row 0 while the model leaves it out, so grid row 2 is model
    // row 1.
    const QRect cell = g->visualRect(g->model()->index(row - 1, 1));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

TEST(RecipientList, ShowsTheNumbersWithTheirNamesAndGivesThePickedOne)
{
    TempHome home;
    const std::string file = home.path().toStdString() + "/ca00001.lst";
    fakes::writeBytes(file, "01011112222\r\n01033334444\r\n");
    std::vector<std::vector<std::string>> shown;
    QPoint at;
    const std::string number = runList(
        file,
        [&](TFrmList &w) {
            auto *g = child<THyperGrid>(w, "HygData");
            for (int r = 1; r < g->RowCount(); ++r)
                shown.push_back({g->CellText(0, r), g->CellText(1, r)});
            doubleClick(w, 2);
        },
        &at);
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"김철수", "010-1111-2222"}, {"", "010-3333-4444"}}));
    EXPECT_EQ(number, "010-3333-4444");
    EXPECT_EQ(at, QPoint(30, 40));
}

TEST(RecipientList, AMissingFileGivesAnEmptyGridAndNoNumber)
{
    TempHome home;
    int rows = -1;
    const std::string number = runList(home.path().toStdString() + "/none.lst", [&](TFrmList &w) {
        auto *g = child<THyperGrid>(w, "HygData");
        rows = g->RowCount();
        doubleClick(w, 1);
        // If the double click leaves the window open, reject has to end the modal loop, or runList
        // would not return.
        if (w.isVisible())
            w.reject();
    });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(number, "");
}
