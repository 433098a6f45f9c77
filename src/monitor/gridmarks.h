#pragma once
// The mark column of a list grid: column 0 of each row that holds a list line shows a check mark
// ("IMAGE_CHECKCLICK" when marked, else "IMAGE_CHECK"); a click on that fixed cell toggles it, and
// the check box CheckAll over the column's title marks or clears every line. The marks are the
// objects of the column's cells. The list windows (word lists, Daum accounts) share it.

#include <QImage>
#include <QObject>

#include <functional>
#include <vector>

class QCheckBox;
class QPainter;
class QRect;
class QWidget;
class THyperGrid;

class GridMarks : public QObject {
    Q_OBJECT

public:
    // lineCount: how many grid rows (from row 1) hold a line of the list.
    GridMarks(THyperGrid *grid, QWidget *form, std::function<int()> lineCount);

    QCheckBox *CheckAll;

    bool Marked(int row) const;
    // ToggleRowCheck: a row without a line has no mark; unmarking a row unchecks CheckAll
    // (without running its handler).
    void Toggle(int row);
    // Every line's mark follows CheckAll.
    void CheckAllClicked();
    // CheckAll unchecked and every mark cleared.
    void Clear();
    // The marked lines (0-based), in order.
    std::vector<int> MarkedLines() const;
    // Draws the mark cell of a row that holds a line on the background colour; false otherwise.
    bool Draw(QPainter &painter, int row, const QRect &rect, const QColor &background) const;

private:
    void setMark(int row, bool on);

    THyperGrid *grid_;
    std::function<int()> lineCount_;
    QImage check_, checkClick_;
};
