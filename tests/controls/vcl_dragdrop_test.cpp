/*
 * Checks the file filter on its own with a table, then the whole drop path by sending hand-made
 * drag events to a window. A TDragDrop attached to that window filters the dropped files and
 * passes the rest to OnDropFile, which the fixture records in drops. Each test reads both the
 * answer given to the drag and the recorded calls.
 */
#include "controls/VCL_DragDrop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

// A line may match anywhere in the name, so ".XLS" also keeps c.xlsx and report.xls.bak. An empty
// filter keeps all names. A name is kept once for each line it matches: photo.jpg.bmp matches two
// and comes out twice.
TEST(DropTarget, FilterKeepsNamesContainingALineInAnyCase)
{
    const struct {
        QStringList names, filter, kept;
    } cases[] = {
        {{"/d/a.txt"}, {".XLS"}, {}},
        {{"/d/report.xls.bak"}, {".XLS"}, {"/d/report.xls.bak"}},
        {{"/d/A.XLS", "/d/note.txt", "/d/b.Xls", "/d/c.xlsx"}, {".XLS"}, {"/d/A.XLS", "/d/b.Xls", "/d/c.xlsx"}},
        {{"/d/a.txt", "/d/b.jpg"}, {}, {"/d/a.txt", "/d/b.jpg"}},
        {{"/d/photo.jpg.bmp"}, {".JPG", ".BMP"}, {"/d/photo.jpg.bmp", "/d/photo.jpg.bmp"}},
    };
    for (const auto &c : cases) EXPECT_EQ(FilterDroppedFiles(c.names, c.filter), c.kept) << c.names.join(",").toStdString();
    // A new target already has a picture filter, which is why the fixture sets its own.
    EXPECT_EQ(TDragDrop().FilterEXT(), QStringList({".JPG", ".BMP"}));
}

namespace {

struct Dropped {
    QPoint point;
    QStringList files;
};

class DropTargetOnWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        target.SetFilterEXT({".XLS"});
        target.OnDropFile = [this](const QPoint &point, const QStringList &files) { drops.push_back({point, files}); };
    }
    // The caller owns the result and must keep it alive while events use it, as they hold only the
    // pointer.
    static QMimeData *mime(const QList<QUrl> &urls)
    {
        auto *data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    // Drags the data over the window and drops it; whether the drag was taken, and the drop's action.
    std::pair<bool, Qt::DropAction> dragAndDrop(const QMimeData &data)
    {
        const QPoint at(30, 40);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Move is proposed on purpose: a Copy at the end can then only come from the target's
        // handler.
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&window, &enter);
        // The drop is sent even if the enter event was refused, so the drop handler has to reject
        // unwanted files by itself.
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&window, &drop);
        return {enter.isAccepted(), drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction};
    }

    // Declared before target, so it is destroyed after it.
    QWidget window;
    TDragDrop target;
    std::vector<Dropped> drops;
};

} // namespace

TEST_F(DropTargetOnWindow, TwoWorkbooksAndAWebAddressGiveOneCallWithTheLocalPathsAsACopy)
{
    target.AttachDropWindow(&window);
    // Attaching the same window twice must not double the handling: the drop below still gives one
    // call.
    target.AttachDropWindow(&window);
    EXPECT_TRUE(window.acceptDrops());
    std::unique_ptr<QMimeData> data(mime({QUrl::fromLocalFile("/home/me/주소록.xls"),
                                          QUrl("https://example.com/remote.xls"),
                                          QUrl::fromLocalFile("/home/me/B.XLS")}));
    const auto [taken, action] = dragAndDrop(*data);
    EXPECT_TRUE(taken);
    EXPECT_EQ(action, Qt::CopyAction);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].files, QStringList({"/home/me/주소록.xls", "/home/me/B.XLS"}));
    EXPECT_EQ(drops[0].point, window.mapToGlobal(QPoint(30, 40)));
}

TEST_F(DropTargetOnWindow, NoMatchingFileNoDropAndADetachedWindowTakesNothing)
{
    target.AttachDropWindow(&window);
    std::unique_ptr<QMimeData> text(mime({QUrl::fromLocalFile("/home/me/a.txt")}));
    const auto [taken, action] = dragAndDrop(*text);
    EXPECT_FALSE(taken);
    EXPECT_EQ(action, Qt::IgnoreAction);
    EXPECT_TRUE(drops.empty());

    // Null detaches the target and turns the window's acceptDrops off again.
    target.AttachDropWindow(nullptr);
    EXPECT_FALSE(window.acceptDrops());
    std::unique_ptr<QMimeData> book(mime({QUrl::fromLocalFile("/home/me/b.xls")}));
    dragAndDrop(*book);
    EXPECT_TRUE(drops.empty());

    // Moved to another window: only that one takes drops.
    QWidget other;
    target.AttachDropWindow(&window);
    // Attaching to a second window releases the first without a separate detach.
    target.AttachDropWindow(&other);
    dragAndDrop(*book);
    EXPECT_TRUE(drops.empty());
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, book.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&other, &enter);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, book.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&other, &drop);
    // drops was empty just before, so this one entry comes from the other window.
    EXPECT_EQ(drops.size(), 1u);
}
