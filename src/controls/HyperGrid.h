#pragma once
// The program's data grid, over QTableWidget, addressed like the string grids the windows were
// designed with: Cells(col, row) with row 0 the title row (the table's header) and data row r in
// table row r - 1. Every mapping between the two row numbers is done in this class; the windows
// only ever use grid rows. The lower-case QTableWidget functions (rowCount, item, ...) count table
// rows; the capitalised ones below count grid rows.
//
// Cells of the leading fixed columns and of the title row cannot be selected or edited: a click on
// them reports OnFixedCellClick. Programmatic changes never report OnCellEdited; only a cell the
// user edited does.

#include <QPointer>
#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

class QPainter;

class THyperGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit THyperGrid(QWidget *parent = nullptr);

    // Grid rows, the title row included (at least 1).
    int RowCount() const;
    void SetRowCount(int rows);
    int ColCount() const;
    void SetColCount(int cols);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int cols);

    // Text of a cell; row 0 is the column's title. Outside the grid: empty / ignored.
    QString Cells(int col, int row) const;
    std::string CellText(int col, int row) const; // UTF-8
    void SetCells(int col, int row, const QString &text);
    void SetCells(int col, int row, std::string_view utf8);
    void SetCells(int col, int row, const char *utf8) { SetCells(col, row, std::string_view(utf8)); }

    // An object pointer kept with a cell (not owned); null when none.
    void *Objects(int col, int row) const;
    void SetObjects(int col, int row, void *object);

    // The current cell in grid rows; Row() is 0 and Col() -1 when there is none.
    int Row() const;
    int Col() const;
    // Makes (col, row) current when it is a selectable data cell and OnSelectCell allows it.
    bool SetCurrentCell(int col, int row);
    bool SetRow(int row) { return SetCurrentCell(Col() < fixedCols_ ? fixedCols_ : Col(), row); }
    bool SetCol(int col) { return SetCurrentCell(col, Row()); }

    int ColWidths(int col) const { return columnWidth(col); }
    void SetColWidths(int col, int width) { setColumnWidth(col, width); }
    // Row 0 is the title row.
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int height);

    // The first data row in view, and scrolling.
    int TopRow() const;
    void SetTopRow(int row);
    void ScrollRowIntoView(int row);

    // Whether the vertical scroll bar is shown for the rows and the grid's height as they are now.
    bool VerticalScrollBarShown() const;
    int ScrollBarWidth() const;

    // The cell under a point of the grid's own coordinates; -1 where there is none.
    void MouseToCell(int x, int y, int &col, int &row) const;

    // Starts (true) or ends (false, committing) the editor of the current cell.
    void SetEditorMode(bool on);
    bool EditorMode() const;

    // Options.
    void SetEditing(bool on);
    bool Editing() const { return editing_; }
    void SetRowSelect(bool on);
    void SetAlwaysShowEditor(bool on) { alwaysShowEditor_ = on; }
    void SetColReadOnly(int col, bool readOnly);
    bool ColReadOnly(int col) const;
    void SetColAlignment(int col, Qt::Alignment alignment);
    Qt::Alignment ColAlignment(int col) const;

    // Whether the user may select / edit the cell now.
    bool CanSelectCell(int col, int row) const;
    bool CanEditCell(int col, int row) const;

    // Events.
    std::function<void(int col, int row, bool &canSelect)> OnSelectCell;
    std::function<void(int col, int row)> OnFixedCellClick;
    // After the user changed the text of a cell.
    std::function<void(int col, int row)> OnCellEdited;
    // Own drawing of a cell (row 0: a title): true when the cell was drawn, false for the default.
    std::function<bool(QPainter &painter, int col, int row, const QRect &rect, bool selected)> OnDrawCell;
    // A cell editor was made for (col, row), before it shows the cell's text (a password column
    // masks its editor here).
    std::function<void(int col, int row, QWidget *editor)> OnEditorCreated;

    // Called by the grid's own header and delegate.
    void reportFixedClick(int col, int row);
    void reportEdited(int col, int row);
    void editorCreated(QWidget *editor, int col = -1, int row = -1);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    QTableWidgetItem *cellItem(int col, int row, bool create);
    const QTableWidgetItem *cellItem(int col, int row) const;
    int titleHeight() const;

    int fixedCols_ = 1;
    int titleHeight_ = 0; // 0: the header's own height
    bool editing_ = false;
    bool alwaysShowEditor_ = false;
    std::map<int, bool> readOnly_;
    std::map<int, Qt::Alignment> alignment_;
    QPointer<QWidget> editor_;
};

// A set of column numbers 0..31, as ShowSortHint takes it.
constexpr std::uint32_t ColumnSet(std::initializer_list<int> columns)
{
    std::uint32_t set = 0;
    for (int c : columns)
        if (c >= 0 && c < 32) set |= std::uint32_t(1) << c;
    return set;
}

// Empties every cell of the row and drops its objects.
void ClearGridRow(THyperGrid *grid, int row);
// Row count := the larger of minimum and dataRows plus the title row; unchanged when already so.
void SetGridRowCount(THyperGrid *grid, int minimum, int dataRows);
// Adds a row at the bottom, makes it current and empty, scrolls to it, selects the column, starts
// the cell editor and focuses the grid.
void AppendGridRow(THyperGrid *grid, int column);
// The hint "여기를 클릭하면 정렬이 됩니다." while the mouse (x, y in the grid's coordinates) is within
// the top 28 pixels over a column of the set; no hint elsewhere.
void ShowSortHint(THyperGrid *grid, int x, int y, std::uint32_t sortableColumns);
// Sets the column's width, less the width of the vertical scroll bar when the grid has more rows
// than `rows` and shows that scroll bar.
void SetGridColWidth(THyperGrid *grid, int rows, int column, int width);
