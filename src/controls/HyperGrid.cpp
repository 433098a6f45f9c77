/*
 * Lays a grid address of (col, row), with row 0 as the title row, over a QTableWidget whose own
 * rows start below the title. Row 0 is served by the horizontal header, and row n by table row n -
 * 1. The header and the delegate offer drawing to OnDrawCell first, and the delegate reports new
 * editors and changed texts back to the grid. Left clicks, cursor keys and SetCurrentCell ask
 * CanSelectCell before the current cell moves, while opening an editor depends on CanEditCell. The
 * free functions at the end combine these calls into common row, column and hint operations.
 */
#include "controls/HyperGrid.h"

#include "platform/text.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// A role of its own keeps the object address apart from the text and other data Qt stores in the
// item.
constexpr int ObjectRole = Qt::UserRole + 1;

// The title row: clicks report fixed-cell clicks instead of selecting a column; own drawing.
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(THyperGrid *grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        // A handler that returns true has drawn the whole section. Saving and restoring the
        // painter keeps its pen, brush or clip changes out of the default drawing that follows
        // otherwise.
        if (grid_->OnDrawCell) {
            painter->save();
            const bool drawn = grid_->OnDrawCell(*painter, logicalIndex, 0, rect, false);
            painter->restore();
            if (drawn) return;
        }
        QHeaderView::paintSection(painter, rect, logicalIndex);
    }

private:
    THyperGrid *grid_;
};

// Draws and edits the cells below the title. Model rows start at 0 there, so a row handed to the
// grid is index.row() + 1.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(THyperGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = index.column(), row = index.row() + 1;
        if (grid_->OnDrawCell) {
            painter->save();
            const bool drawn =
                grid_->OnDrawCell(*painter, col, row, option.rect, option.state.testFlag(QStyle::State_Selected));
            painter->restore();
            if (drawn) return;
        }
        // Reached only when no handler drew the cell. Fixed cells return before the standard
        // painting, so they show no selection or focus.
        if (col < grid_->FixedCols()) {
            // Fixed cells look like the title row.
            painter->fillRect(option.rect, option.palette.button());
            painter->setPen(option.palette.buttonText().color());
            painter->drawText(option.rect.adjusted(2, 0, -2, 0), int(grid_->ColAlignment(col)),
                              index.data(Qt::DisplayRole).toString());
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The input method the window asked of the grid (SetImeMode) holds for its editors too.
        if (editor) {
            editor->setInputMethodHints(grid_->inputMethodHints());
            grid_->editorCreated(editor, index.column(), index.row() + 1);
        }
        return editor;
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The text is compared before and after storing, so closing an editor without a change
        // does not report an edit.
        const QString before = index.data(Qt::EditRole).toString();
        QStyledItemDelegate::setModelData(editor, model, index);
        if (index.data(Qt::EditRole).toString() != before) grid_->reportEdited(index.column(), index.row() + 1);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base call, which fills in the item's own alignment; the column's alignment
        // therefore wins.
        option->displayAlignment = grid_->ColAlignment(index.column());
    }

private:
    THyperGrid *grid_;
};

} // namespace

THyperGrid::THyperGrid(QWidget *parent) : QTableWidget(parent)
{
    // Has to come before the disconnects below, because installing the header is what connects its
    // signals to the table's column selection.
    setHorizontalHeader(new TitleHeader(this));
    // A title click is a fixed-cell click, never a column selection.
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    // Without this, dragging across the titles would extend a column selection.
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { reportFixedClick(col, 0); });
    setItemDelegate(new CellDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(24);
    // The style's default minimum would otherwise stop rows and columns from being made very
    // small.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(64);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    SetEditing(false);
    setColumnCount(5);
    // Four table rows plus the title, so RowCount() starts at 5.
    setRowCount(4);
}

int THyperGrid::RowCount() const
{
    return rowCount() + 1;
}

void THyperGrid::SetRowCount(int rows)
{
    // The title row is always counted: 5 gives 4 table rows, while 1, 0 and negative values leave
    // the title alone.
    setRowCount(std::max(rows, 1) - 1);
}

int THyperGrid::ColCount() const
{
    return columnCount();
}

void THyperGrid::SetColCount(int cols)
{
    setColumnCount(std::max(cols, 0));
}

void THyperGrid::SetFixedCols(int cols)
{
    fixedCols_ = std::max(cols, 0);
    viewport()->update();
}

const QTableWidgetItem *THyperGrid::cellItem(int col, int row) const
{
    // The row limit is inclusive because of the title: with 4 table rows, rows 0 to 4 are valid.
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount()) return nullptr;
    return row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
}

QTableWidgetItem *THyperGrid::cellItem(int col, int row, bool create)
{
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount()) return nullptr;
    QTableWidgetItem *it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    // Cells without content have no item. Without create the caller gets null for them, the same
    // answer as for an address outside the grid.
    if (!it && create) {
        // The table takes ownership of the new item through either of the two calls below.
        it = new QTableWidgetItem;
        if (row == 0)
            setHorizontalHeaderItem(col, it);
        else
            setItem(row - 1, col, it);
    }
    return it;
}

QString THyperGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *it = cellItem(col, row);
    return it ? it->text() : QString();
}

std::string THyperGrid::CellText(int col, int row) const
{
    return text::us(Cells(col, row));
}

void THyperGrid::SetCells(int col, int row, const QString &text)
{
    // Empty text never creates an item, but it still clears one that exists.
    if (QTableWidgetItem *it = cellItem(col, row, !text.isEmpty())) it->setText(text);
}

void THyperGrid::SetCells(int col, int row, std::string_view utf8)
{
    SetCells(col, row, text::qs(utf8));
}

void *THyperGrid::Objects(int col, int row) const
{
    const QTableWidgetItem *it = cellItem(col, row);
    // A cell whose item holds no object yields 0 here and so a null pointer. Only the address is
    // stored; the grid does not manage the object's lifetime.
    return it ? reinterpret_cast<void *>(it->data(ObjectRole).value<quintptr>()) : nullptr;
}

void THyperGrid::SetObjects(int col, int row, void *object)
{
    if (QTableWidgetItem *it = cellItem(col, row, object != nullptr)) {
        if (object)
            it->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        else
            it->setData(ObjectRole, QVariant());
        // A handler may draw from the object, so the cell is repainted even though its text is the
        // same. Title items have no rectangle in the viewport.
        if (row > 0) viewport()->update(visualItemRect(it));
    }
}

int THyperGrid::Row() const
{
    // With no current cell this gives 0, the title row's number, which can never be current; Col
    // gives -1 in that case.
    return currentIndex().isValid() ? currentIndex().row() + 1 : 0;
}

int THyperGrid::Col() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

bool THyperGrid::CanSelectCell(int col, int row) const
{
    // Fixed columns and the title are refused before the handler is asked, so OnSelectCell sees
    // only ordinary cells. It receives the answer preset to true and can veto. It runs before the
    // move, so the current cell is still the old one.
    if (col < fixedCols_ || col >= columnCount() || row < 1 || row > rowCount()) return false;
    bool can = true;
    if (OnSelectCell) OnSelectCell(col, row, can);
    return can;
}

bool THyperGrid::CanEditCell(int col, int row) const
{
    // Does not ask OnSelectCell; this is purely the editing switch, the range and the column's
    // read-only mark.
    return editing_ && col >= fixedCols_ && col < columnCount() && row >= 1 && row <= rowCount() &&
           !ColReadOnly(col);
}

bool THyperGrid::SetCurrentCell(int col, int row)
{
    if (!CanSelectCell(col, row)) return false;
    // This is the table's own method, which takes the row first and counts it from 0.
    setCurrentCell(row - 1, col);
    return true;
}

int THyperGrid::titleHeight() const
{
    if (horizontalHeader()->isHidden()) return 0;
    // An explicitly set height wins; otherwise the size hint is used, which is available before
    // the header has been laid out.
    return titleHeight_ > 0 ? titleHeight_ : horizontalHeader()->sizeHint().height();
}

int THyperGrid::RowHeights(int row) const
{
    return row == 0 ? titleHeight() : rowHeight(row - 1);
}

void THyperGrid::SetRowHeights(int row, int height)
{
    if (row == 0) {
        titleHeight_ = height;
        horizontalHeader()->setFixedHeight(height);
    } else {
        setRowHeight(row - 1, height);
    }
}

int THyperGrid::DefaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void THyperGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
}

int THyperGrid::TopRow() const
{
    // rowAt gives -1 when no row lies at the top edge, as in a grid without data rows, and the
    // result is then 0.
    const int r = rowAt(0);
    return r < 0 ? 0 : r + 1;
}

void THyperGrid::SetTopRow(int row)
{
    if (row >= 1 && row <= rowCount()) scrollTo(model()->index(row - 1, 0), QAbstractItemView::PositionAtTop);
}

void THyperGrid::ScrollRowIntoView(int row)
{
    // Aiming at the current column avoids a needless sideways scroll; without a current cell
    // column 0 is used.
    if (row >= 1 && row <= rowCount()) scrollTo(model()->index(row - 1, std::max(Col(), 0)), EnsureVisible);
}

bool THyperGrid::VerticalScrollBarShown() const
{
    switch (verticalScrollBarPolicy()) {
    case Qt::ScrollBarAlwaysOn: return true;
    case Qt::ScrollBarAlwaysOff: return false;
    default: break;
    }
    // For the automatic policy the answer is worked out from the heights, so it does not depend on
    // the bar having been laid out yet. A grid 200 high with a frame of 1 and a title of 24 has
    // room for 174: seven rows of 24 take 168 and fit, eight take 192 and need the bar.
    const int room = height() - 2 * frameWidth() - titleHeight();
    return verticalHeader()->length() > room;
}

int THyperGrid::ScrollBarWidth() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

void THyperGrid::MouseToCell(int x, int y, int &col, int &row) const
{
    // Both stay -1 for a point that meets no cell, such as the empty area below the last row.
    col = -1;
    row = -1;
    const QPoint p(x, y);
    const QHeaderView *header = horizontalHeader();
    if (!header->isHidden()) {
        const QPoint hp = header->mapFrom(this, p);
        if (header->rect().contains(hp)) {
            col = header->logicalIndexAt(hp.x());
            // To the right of the last title logicalIndexAt gives -1, and then the row stays -1
            // too.
            if (col >= 0) row = 0;
            return;
        }
    }
    const QPoint vp = viewport()->mapFrom(this, p);
    if (!viewport()->rect().contains(vp)) return;
    const QModelIndex index = indexAt(vp);
    if (!index.isValid()) return;
    col = index.column();
    row = index.row() + 1;
}

void THyperGrid::SetEditorMode(bool on)
{
    if (on) {
        const QModelIndex index = currentIndex();
        if (!index.isValid() || !CanEditCell(index.column(), index.row() + 1)) return;
        if (!item(index.row(), index.column())) setItem(index.row(), index.column(), new QTableWidgetItem);
        // The class name is needed because this class's own three-argument edit hides the
        // one-argument form.
        QAbstractItemView::edit(index);
    } else if (editor_ && state() == EditingState) {
        QWidget *editor = editor_;
        // Committing comes first, since closing alone would drop the typed text. The commit goes
        // through the delegate's setModelData, so a changed cell is reported through OnCellEdited.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool THyperGrid::EditorMode() const
{
    return state() == EditingState;
}

void THyperGrid::SetEditing(bool on)
{
    editing_ = on;
    setEditTriggers(on ? (DoubleClicked | SelectedClicked | EditKeyPressed | AnyKeyPressed) : NoEditTriggers);
}

void THyperGrid::SetRowSelect(bool on)
{
    setSelectionBehavior(on ? SelectRows : SelectItems);
}

void THyperGrid::SetColReadOnly(int col, bool readOnly)
{
    readOnly_[col] = readOnly;
}

bool THyperGrid::ColReadOnly(int col) const
{
    // A column without an entry counts as editable; looking it up with find does not add one.
    const auto it = readOnly_.find(col);
    return it != readOnly_.end() && it->second;
}

void THyperGrid::SetColAlignment(int col, Qt::Alignment alignment)
{
    alignment_[col] = alignment;
    viewport()->update();
}

Qt::Alignment THyperGrid::ColAlignment(int col) const
{
    const auto it = alignment_.find(col);
    return it != alignment_.end() ? it->second : (Qt::AlignLeft | Qt::AlignVCenter);
}

void THyperGrid::reportFixedClick(int col, int row)
{
    if (OnFixedCellClick) OnFixedCellClick(col, row);
}

void THyperGrid::editorCreated(QWidget *editor, int col, int row)
{
    // Remembered so that SetEditorMode(false) has an editor to commit and close.
    editor_ = editor;
    if (OnEditorCreated) OnEditorCreated(col, row, editor);
}

void THyperGrid::reportEdited(int col, int row)
{
    if (OnCellEdited) OnCellEdited(col, row);
}

void THyperGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const int col = index.column(), row = index.row() + 1;
        // The base class is not called for a fixed cell, so the click is reported while selection
        // and current cell stay as they are.
        if (col < fixedCols_) {
            event->accept();
            reportFixedClick(col, row);
            return;
        }
        // A refused cell swallows the click for the same reason: passing it on would select the
        // cell.
        if (!CanSelectCell(col, row)) {
            event->accept();
            return;
        }
    }
    QTableWidget::mousePressEvent(event);
}

void THyperGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double click on a fixed cell is a second click on it.
    if (index.isValid() && index.column() < fixedCols_) {
        mousePressEvent(event);
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

QModelIndex THyperGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex target = QTableWidget::moveCursor(cursorAction, modifiers);
    // Returning the current index keeps the cursor in place; there is no search for the next
    // allowed cell. With one fixed column, pressing Left in column 1 targets column 0 and so does
    // nothing.
    if (target.isValid() && !CanSelectCell(target.column(), target.row() + 1)) return currentIndex();
    return target;
}

bool THyperGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Stops double clicks and typing from opening an editor in a read-only or fixed column, which
    // the table's edit triggers alone cannot tell apart.
    if (index.isValid() && !CanEditCell(index.column(), index.row() + 1)) return false;
    return QTableWidget::edit(index, trigger, event);
}

void THyperGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    // The base class runs first so that the move is complete before an editor opens on the new
    // cell.
    if (alwaysShowEditor_ && current.isValid() && CanEditCell(current.column(), current.row() + 1))
        QAbstractItemView::edit(current);
}

// --- grid helpers ---

void ClearGridRow(THyperGrid *grid, int row)
{
    if (!grid) return;
    // Clearing creates no items, and a row outside the grid is ignored by the cell lookup. Row 0
    // would clear the titles.
    for (int col = 0; col < grid->ColCount(); ++col) {
        grid->SetCells(col, row, QString());
        grid->SetObjects(col, row, nullptr);
    }
}

void SetGridRowCount(THyperGrid *grid, int minimum, int dataRows)
{
    if (!grid) return;
    // The minimum includes the title row, the data count does not: with a minimum of 10, 3 data
    // rows give 10 rows and 12 give 13.
    const int rows = std::max(minimum, dataRows + 1);
    if (grid->RowCount() != rows) grid->SetRowCount(rows);
}

void AppendGridRow(THyperGrid *grid, int column)
{
    if (!grid) return;
    grid->SetRowCount(grid->RowCount() + 1);
    // Growing from 5 to 6 rows makes last 5, which is table row 4 in the zero-based call below.
    // The inner max there keeps the clamp's upper limit from falling below 0 in a grid without
    // columns.
    const int last = grid->RowCount() - 1;
    ClearGridRow(grid, last);
    // The program asks for this cell: it becomes current whatever OnSelectCell would say.
    grid->setCurrentCell(last - 1, std::clamp(column, 0, std::max(grid->ColCount() - 1, 0)));
    grid->ScrollRowIntoView(last);
    // Focus first: focusing the grid after the editor opened would close the editor again.
    grid->setFocus();
    // Does nothing if the column is read-only or editing is off; the new row is then merely
    // current.
    grid->SetEditorMode(true);
}

void ShowSortHint(THyperGrid *grid, int x, int y, std::uint32_t sortableColumns)
{
    if (!grid) return;
    int col = -1, row = -1;
    grid->MouseToCell(x, y, col, row);
    // Bit n of the mask stands for column n, so a mask of 5 marks columns 0 and 2. The check
    // against 32 keeps the shift within the width of the mask, and the check against 0 rules out
    // points beside the columns.
    const bool sortable = y >= 0 && y < 28 && col >= 0 && col < 32 && (sortableColumns >> col & 1u);
    // The empty text removes a hint left from an earlier position.
    grid->setToolTip(sortable ? QStringLiteral("여기를 클릭하면 정렬이 됩니다.") : QString());
}

void SetGridColWidth(THyperGrid *grid, int rows, int column, int width)
{
    if (!grid) return;
    // Takes the scroll bar's width out of the column when the bar is needed, so a width of 120
    // with a bar of 16 becomes 104. RowCount includes the title, so rows must be counted the same
    // way.
    if (grid->RowCount() > rows && grid->VerticalScrollBarShown()) width -= grid->ScrollBarWidth();
    grid->SetColWidths(column, width);
}
