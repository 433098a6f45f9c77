/*
 * Covers THyperGrid, the helpers that work on it, and the panels of TStatusBar. The grid counts
 * the title as row 0 and takes column before row, while the Qt table below it has the title in its
 * header and takes row before column; much of the checking is about that translation. The fixture
 * shows a new grid for each test, and mouse positions are worked out from the live layout.
 * Programmatic changes and those of the user are told apart through the callbacks OnSelectCell,
 * OnFixedCellClick and OnCellEdited.
 */
#include "controls/HyperGrid.h"
#include "controls/StatusBar.h"
#include "core/uihelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// A shown grid of 5 columns, title row 28 and rows 25 pixels high, like the program's grids.
class Grid : public ::testing::Test {
protected:
    // The 4 rows include the title, which leaves 3 data rows. The window must be exposed before
    // the tests ask for positions, focus or scroll bars; if that fails, the fatal assertion keeps
    // the test body from running.
    void SetUp() override
    {
        grid = std::make_unique<THyperGrid>();
        grid->resize(400, 200);
        grid->SetColCount(5);
        grid->SetRowCount(4);
        grid->SetRowHeights(0, 28);
        grid->SetDefaultRowHeight(25);
        for (int c = 0; c < 5; ++c) grid->SetColWidths(c, 60);
        grid->SetCells(1, 0, "까페");
        grid->SetCells(2, 0, "카페아이디");
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    // The centre of a cell in the grid's own coordinates.
    QPoint cellCentre(int col, int row) const
    {
        // The title row lives in the header, a separate widget with its own coordinates. Data rows
        // are cells of the viewport, one index lower than the grid's row. Both ways end in grid
        // coordinates, so callers need not know the difference.
        if (row == 0) {
            const QHeaderView *h = grid->horizontalHeader();
            const int x = h->sectionViewportPosition(col) + grid->ColWidths(col) / 2;
            return h->mapTo(grid.get(), QPoint(x, h->height() / 2));
        }
        const QRect cell(grid->columnViewportPosition(col), grid->rowViewportPosition(row - 1), grid->columnWidth(col),
                         grid->rowHeight(row - 1));
        return grid->viewport()->mapTo(grid.get(), cell.center());
    }
    // Mouse events for data rows go to the viewport, which has its own origin below the header, so
    // the point is mapped back from the grid.
    QPoint viewportPoint(int col, int row) const
    {
        return grid->viewport()->mapFrom(grid.get(), cellCentre(col, row));
    }

    std::unique_ptr<THyperGrid> grid;
};

} // namespace

TEST_F(Grid, RowZeroIsTheTitleRowAndDataRowsAreTableRowsLessOne)
{
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("까페"));
    EXPECT_EQ(grid->CellText(2, 0), "카페아이디");

    grid->SetCells(2, 1, "첫째");
    grid->SetCells(3, 3, QStringLiteral("셋째"));
    // Column 2, row 1 of the grid is item(0, 2) of the table: the arguments swap and the row drops
    // by one.
    ASSERT_NE(grid->item(0, 2), nullptr);
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("첫째"));
    EXPECT_EQ(grid->item(2, 3)->text(), QStringLiteral("셋째"));
    EXPECT_EQ(grid->CellText(3, 3), "셋째");
    EXPECT_EQ(grid->Cells(3, 2), QString());
    // Outside the grid: nothing, and no crash.
    grid->SetCells(9, 1, "x");
    // Valid rows are 0 to 3, so row 4 is the first one outside.
    grid->SetCells(1, 4, "x");
    EXPECT_EQ(grid->Cells(1, 4), QString());
    EXPECT_EQ(grid->Cells(-1, 1), QString());

    // Only the addresses of these variables matter; they serve as recognisable pointers for a data
    // cell and a title cell.
    int tick = 0, other = 0;
    grid->SetObjects(0, 2, &tick);
    grid->SetObjects(4, 0, &other);
    EXPECT_EQ(grid->Objects(0, 2), &tick);
    EXPECT_EQ(grid->Objects(0, 1), nullptr);
    EXPECT_EQ(grid->Objects(4, 0), &other);

    grid->SetCells(1, 2, "둘째");
    // Clearing a row removes its object pointers as well as its texts.
    ClearGridRow(grid.get(), 2);
    EXPECT_EQ(grid->Objects(0, 2), nullptr);
    EXPECT_EQ(grid->Cells(1, 2), QString());
    EXPECT_EQ(grid->CellText(2, 1), "첫째"); // other rows untouched

    ASSERT_TRUE(grid->SetCurrentCell(2, 3));
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(grid->Col(), 2);
    // The title row and the fixed column are never current.
    EXPECT_FALSE(grid->SetCurrentCell(2, 0));
    EXPECT_FALSE(grid->SetCurrentCell(0, 1));
    // A refused call returns false and leaves the current cell where it was.
    EXPECT_EQ(grid->Row(), 3);
}

TEST_F(Grid, RowCountHelper)
{
    // The wanted count is the larger of the minimum and dataRows + 1, the extra one being the
    // title: 10 data rows still fit in 11, while 11 need 12.
    const struct {
        int minimum, dataRows, want;
    } cases[] = {{2, 0, 2}, {2, 1, 2}, {2, 5, 6}, {11, 3, 11}, {11, 10, 11}, {11, 11, 12}};
    for (const auto &c : cases) {
        SetGridRowCount(grid.get(), c.minimum, c.dataRows);
        EXPECT_EQ(grid->RowCount(), c.want) << c.minimum << "," << c.dataRows;
    }
    // Unchanged when already so: cell contents stay.
    grid->SetCells(1, 11, "끝");
    // The last case left 12 rows, so the text stands in the very last row, which a needless
    // rebuild or shrink would lose.
    SetGridRowCount(grid.get(), 11, 11);
    EXPECT_EQ(grid->CellText(1, 11), "끝");
}

TEST_F(Grid, ClicksOnFixedCellsAndRefusedCells)
{
    std::vector<std::pair<int, int>> fixedClicks;
    grid->OnFixedCellClick = [&](int col, int row) { fixedClicks.emplace_back(col, row); };
    // Refuses column 4 in the data rows only; can is an output that the grid reads after the call.
    grid->OnSelectCell = [](int col, int row, bool &can) { can = !(col == 4 && row >= 1); };
    ASSERT_TRUE(grid->SetCurrentCell(1, 1));

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, viewportPoint(0, 2));
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      grid->horizontalHeader()->viewport()->mapFrom(grid.get(), cellCentre(2, 0)));
    EXPECT_EQ(fixedClicks, (std::vector<std::pair<int, int>>{{0, 2}, {2, 0}}));
    // Neither moved the current cell nor selected a column.
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_FALSE(grid->selectionModel()->isColumnSelected(2, QModelIndex()));

    // A refused cell stays unselected, by mouse or keyboard.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, viewportPoint(4, 2));
    EXPECT_EQ(grid->Col(), 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, viewportPoint(3, 2));
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_EQ(grid->Col(), 3);
    // From column 3 the next cell to the right is the refused column 4, so the key has no effect.
    // The three Left keys then go 3, 2, 1 and stop there.
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->Col(), 3);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->Col(), 1); // not into the fixed column
}

TEST_F(Grid, OnlyTheUsersEditsReportCellEdited)
{
    std::vector<std::pair<int, int>> edited;
    grid->OnCellEdited = [&](int col, int row) { edited.emplace_back(col, row); };
    // Written with the callback already set, so a report for it would show up in the list checked
    // below.
    grid->SetCells(2, 1, "프로그램이 쓴 값");
    grid->SetEditing(true);
    grid->SetColReadOnly(3, true);

    ASSERT_TRUE(grid->SetCurrentCell(2, 2));
    grid->SetEditorMode(true);
    ASSERT_TRUE(grid->EditorMode());
    // Opening the editor gives it the focus, which is how the test reaches it without asking the
    // grid.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("새까페"));
    // Closing the editor stores its text in the cell and makes the one report.
    grid->SetEditorMode(false);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->CellText(2, 2), "새까페");
    EXPECT_EQ(edited, (std::vector<std::pair<int, int>>{{2, 2}}));

    // Leaving an editor without a change reports nothing; a read-only column opens none.
    grid->SetEditorMode(true);
    grid->SetEditorMode(false);
    ASSERT_TRUE(grid->SetCurrentCell(3, 2));
    grid->SetEditorMode(true);
    EXPECT_FALSE(grid->EditorMode());
    // Still the single entry from the first edit, which covers both the unchanged editor and the
    // read-only column.
    EXPECT_EQ(edited.size(), 1u);
}

TEST_F(Grid, AppendRowStartsEditingTheNewRow)
{
    grid->SetEditing(true);
    grid->OnSelectCell = [](int, int, bool &can) { can = false; }; // the program's own call goes through
    // Must come before the row is added: the editor opens inside AppendGridRow, and the hint is
    // looked for on that editor.
    SetImeMode(false, grid.get());
    AppendGridRow(grid.get(), 1);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->Row(), 4);
    EXPECT_EQ(grid->Col(), 1);
    ASSERT_TRUE(grid->EditorMode());
    // The editor takes the grid's input method.
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(grid->isAncestorOf(editor));
    EXPECT_TRUE(editor->inputMethodHints().testFlag(Qt::ImhPreferLatin));

    // Many rows: the new one is scrolled into view.
    for (int i = 0; i < 20; ++i) AppendGridRow(grid.get(), 2);
    // Lets pending layout and scrolling finish before the position is read. There are now 5 + 20 =
    // 25 rows, so the last is row 24, or table row 23.
    QApplication::processEvents();
    EXPECT_EQ(grid->Row(), 24);
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualItemRect(grid->item(23, 2))));
}

TEST_F(Grid, SortHintOverTheSortableTitles)
{
    // Columns 1 and 2 are in the set passed below. The cases without a hint follow those with one,
    // so they also show that an earlier tooltip is taken away.
    const struct {
        int col, row;
        bool hint;
    } cases[] = {{1, 0, true}, {2, 0, true}, {3, 0, false}, {0, 0, false}, {1, 2, false}};
    for (const auto &c : cases) {
        const QPoint p = cellCentre(c.col, c.row);
        ShowSortHint(grid.get(), p.x(), p.y(), ColumnSet({1, 2}));
        EXPECT_EQ(grid->toolTip(), c.hint ? QStringLiteral("여기를 클릭하면 정렬이 됩니다.") : QString())
            << c.col << "," << c.row;
    }
    // The mask form the windows use: 4034 is columns 1 and 6 to 11.
    EXPECT_EQ(ColumnSet({1, 6, 7, 8, 9, 10, 11}), 4034u);
}

TEST_F(Grid, ColumnWidthLeavesRoomForTheScrollBar)
{
    // Three data rows fit: no scroll bar, the width as given.
    SetGridColWidth(grid.get(), 5, 2, 222);
    EXPECT_EQ(grid->ColWidths(2), 222);
    grid->SetRowCount(30);
    // The scroll bar appears only once the layout has caught up with the new row count: 29 rows of
    // 25 pixels need 725, far more than the 200 of the window.
    QApplication::processEvents();
    ASSERT_TRUE(grid->VerticalScrollBarShown());
    EXPECT_EQ(grid->verticalScrollBar()->isVisible(), grid->VerticalScrollBarShown());
    // 30 rows exceed the threshold of 5 and the bar is shown, so its width is taken off the 222.
    SetGridColWidth(grid.get(), 5, 2, 222);
    EXPECT_EQ(grid->ColWidths(2), 222 - grid->ScrollBarWidth());
    EXPECT_GT(grid->ScrollBarWidth(), 0);
    // Not more rows than the threshold: unchanged.
    SetGridColWidth(grid.get(), 30, 2, 222);
    EXPECT_EQ(grid->ColWidths(2), 222);

    grid->SetRowCount(4);
    QApplication::processEvents();
    EXPECT_FALSE(grid->VerticalScrollBarShown());
    EXPECT_EQ(grid->verticalScrollBar()->isVisible(), grid->VerticalScrollBarShown());
}

TEST(StatusPanels, TextSetsThePanelWidth)
{
    // Two panels have the indexes 0 and 1, which makes index 2 the first one to be ignored.
    TStatusBar bar(nullptr, 2);
    SetStatusText(&bar, 0, "전체 등록된 주소 12개");
    SetStatusText(&bar, 1, QStringLiteral("'가족' 그룹에 등록된 주소는 3개입니다."));
    SetStatusText(&bar, 2, "없는 칸"); // ignored
    EXPECT_EQ(bar.PanelText(0), QStringLiteral("전체 등록된 주소 12개"));
    const QFontMetrics fm = bar.Panel(0)->fontMetrics();
    // The panel is as wide as its text with two zeros appended, measured in the panel's own font.
    // That is why the text "1" below is compared with the width of "100".
    EXPECT_EQ(bar.Panel(0)->width(), fm.horizontalAdvance(QStringLiteral("전체 등록된 주소 12개00")));
    EXPECT_GT(bar.Panel(1)->width(), bar.Panel(0)->width());
    SetStatusText(&bar, 0, "1");
    EXPECT_EQ(bar.Panel(0)->width(), fm.horizontalAdvance(QStringLiteral("100")));
}
