#pragma once
// The tick column of the schedule's grids: column 0 holds one tick per data row, drawn with the
// pictures "IMAGE_RCHECKCLICK" (ticked) and "IMAGE_RCHECK". A press on a row's fixed cell toggles
// its tick; the window's "all" box sets or clears every tick, and clearing one tick while the box
// is set clears the box without touching the other rows.

#include <cstddef>
#include <vector>

class QCheckBox;
class QPainter;
class QRect;
class THyperGrid;

class TickColumn {
public:
    TickColumn(THyperGrid *grid, QCheckBox *all) : grid_(grid), all_(all) {}

    // Rows ticks for that many data rows, all clear, and the box cleared.
    void Reset(std::size_t rows);
    bool Ticked(int row) const;
    void Set(int row, bool on);
    // Every tick as the box says.
    void ApplyAll();
    // Every tick cleared (the box stays).
    void ClearAll();
    // The press on a fixed cell (column 0 only).
    void FixedCellClick(int col, int row);
    // Takes the row's tick out; the rows below move up.
    void Erase(int row);
    // The ticked rows, top to bottom.
    std::vector<int> Rows() const;
    bool Any() const;
    // Draws the tick of a data row in column 0; false for any other cell.
    bool Draw(QPainter &painter, int col, int row, const QRect &rect) const;

private:
    void update() const;

    THyperGrid *grid_;
    QCheckBox *all_;
    std::vector<bool> ticks_;
};
