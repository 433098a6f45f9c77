#pragma once
// TFrmSpecial: the special characters of the SMS window, 44 in an 11 x 4 grid; a double click
// closes the window with OK, and the character of the current cell is the choice.

#include "controls/SkinForm.h"

#include <QString>

#include <array>

class QLabel;
class QPainter;
class QRect;
class THyperGrid;

// The characters row by row: the cell in column c and row r holds entry c + 11 r.
inline constexpr int SpecialColumns = 11;
inline constexpr int SpecialRows = 4;
extern const std::array<const char *, SpecialColumns * SpecialRows> SpecialCharacters;

// The frame picture of the pickers: the window's size in the colour (a TColor), white 3 px inside the
// edges and below a title band of PickerTitleHeight, where the title and the close button sit.
inline constexpr int PickerTitleHeight = 28;
QImage PickerFrame(int width, int height, unsigned tcolor);

// A picker's cell: white, or the grid's highlight colour when selected; the text black and regular,
// or in the highlight text colour and bold when selected, 5 px below the cell's top, 3 px from its
// left or centred.
void DrawPickerCell(QPainter &painter, const THyperGrid *grid, const QRect &rect, bool selected, const QString &text,
                    bool centred = false);

class TFrmSpecial : public TSkinForm {
    Q_OBJECT

public:
    explicit TFrmSpecial(QWidget *owner = nullptr);

    // The character of the grid's current cell.
    QString Chosen() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool HygMarkDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);

    QLabel *LblTitle = nullptr;
    THyperGrid *HygMark = nullptr;
};
