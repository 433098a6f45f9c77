/*
 * Keeps one flag per data row and asks the grid to repaint after each change. Grid rows count from
 * 1 while the flags count from 0, so row 1 is ticks_[0], and the methods that take a row ignore or
 * refuse one outside that span.
 */
#include "calendar/tickcolumn.h"

#include "controls/HyperGrid.h"
#include "core/skin.h"

#include <QCheckBox>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

void TickColumn::Reset(std::size_t rows)
{
    ticks_.assign(rows, false);
    if (all_) all_->setChecked(false);
    update();
}

bool TickColumn::Ticked(int row) const
{
    return row >= 1 && row <= int(ticks_.size()) && ticks_[std::size_t(row - 1)];
}

void TickColumn::Set(int row, bool on)
{
    if (row < 1 || row > int(ticks_.size())) return;
    ticks_[std::size_t(row - 1)] = on;
    update();
}

void TickColumn::ApplyAll()
{
    // Without a box the condition is false and the ticks are cleared.
    std::fill(ticks_.begin(), ticks_.end(), all_ && all_->isChecked());
    update();
}

void TickColumn::ClearAll()
{
    std::fill(ticks_.begin(), ticks_.end(), false);
    update();
}

void TickColumn::FixedCellClick(int col, int row)
{
    if (col != 0 || row < 1 || row > int(ticks_.size())) return;
    const bool on = !Ticked(row);
    Set(row, on);
    if (!on && all_ && all_->isChecked()) {
        // Blocks the box's signals, since a slot that answers them with ApplyAll would clear the
        // other rows too.
        const QSignalBlocker block(all_);
        all_->setChecked(false);
    }
}

void TickColumn::Erase(int row)
{
    if (row < 1 || row > int(ticks_.size())) return;
    // With rows 1 and 3 of three ticked, erasing row 2 leaves rows 1 and 2 ticked. Callers erasing
    // several rows should go from the bottom up, or the later numbers no longer fit.
    ticks_.erase(ticks_.begin() + (row - 1));
    update();
}

std::vector<int> TickColumn::Rows() const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < ticks_.size(); ++i)
        if (ticks_[i]) rows.push_back(int(i) + 1);
    return rows;
}

bool TickColumn::Any() const
{
    return std::find(ticks_.begin(), ticks_.end(), true) != ticks_.end();
}

bool TickColumn::Draw(QPainter &painter, int col, int row, const QRect &rect) const
{
    if (col != 0 || row < 1 || row > int(ticks_.size())) return false;
    painter.fillRect(rect, Qt::white);
    QImage tick;
    if (LoadResourceImage(resources::Kind::PNG, Ticked(row) ? "IMAGE_RCHECKCLICK" : "IMAGE_RCHECK", tick))
        painter.drawImage(rect.left() + 9, rect.top() + 6, tick);
    return true;
}

void TickColumn::update() const
{
    if (grid_) grid_->viewport()->update();
}
