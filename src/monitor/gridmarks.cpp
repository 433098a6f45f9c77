/*
 * Marks list lines by storing an object pointer in column 0 of their grid rows: the GridMarks
 * object itself for marked, null for unmarked. A click on one cell flips one row, while the check
 * box CheckAll rewrites every row. MarkedLines turns the marked rows back into 0-based list lines.
 * The line count is asked through the callback at each use, so a row past the end of the list is
 * neither toggled, drawn nor reported.
 */
#include "monitor/gridmarks.h"

#include "controls/HyperGrid.h"
#include "core/skin.h"

#include <QCheckBox>
#include <QPainter>
#include <QSignalBlocker>

GridMarks::GridMarks(THyperGrid *grid, QWidget *form, std::function<int()> lineCount)
    : QObject(form), CheckAll(new QCheckBox(form)), grid_(grid), lineCount_(std::move(lineCount))
{
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->setGeometry(grid->x() + 8, grid->y() + 6, 16, 16);
    LoadResourcePng("IMAGE_CHECK", check_);
    LoadResourcePng("IMAGE_CHECKCLICK", checkClick_);
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClicked(); });
}

bool GridMarks::Marked(int row) const { return grid_->Objects(0, row) != nullptr; }

// The pointer only serves as a non-null tag; Marked tests it for null and nothing reads through
// it.
void GridMarks::setMark(int row, bool on) { grid_->SetObjects(0, row, on ? this : nullptr); }

void GridMarks::Toggle(int row)
{
    if (row < 1 || row > lineCount_())
        return;
    const bool on = !Marked(row);
    setMark(row, on);
    if (!on && CheckAll->isChecked()) {
        const QSignalBlocker block(CheckAll);
        CheckAll->setChecked(false);
    }
    grid_->viewport()->update();
}

void GridMarks::CheckAllClicked()
{
    const bool on = CheckAll->isChecked();
    const int lines = lineCount_();
    // Runs over the whole grid, so marks left below a shortened list go too: with 3 lines and a
    // RowCount of 10, rows 4 to 9 are cleared even when the box is ticked.
    for (int row = 1; row < grid_->RowCount(); ++row)
        setMark(row, on && row <= lines);
    grid_->viewport()->update();
}

void GridMarks::Clear()
{
    // setChecked sends no clicked signal, so the handler has to be called by hand afterwards.
    CheckAll->setChecked(false);
    CheckAllClicked();
}

std::vector<int> GridMarks::MarkedLines() const
{
    std::vector<int> lines;
    const int count = lineCount_();
    for (int row = 1; row < grid_->RowCount() && row <= count; ++row)
        if (Marked(row))
            lines.push_back(row - 1);
    return lines;
}

bool GridMarks::Draw(QPainter &painter, int row, const QRect &rect, const QColor &background) const
{
    if (row < 1 || row > lineCount_())
        return false;
    painter.fillRect(rect, background);
    const QImage &img = Marked(row) ? checkClick_ : check_;
    if (!img.isNull())
        painter.drawImage(rect.center() - QPoint(img.width() / 2, img.height() / 2), img);
    return true;
}
