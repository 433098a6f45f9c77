/*
 * Checks the special character picker: its grid shows the SpecialCharacters table row by row, and
 * a double click accepts the dialog with that cell's character.
 */
#include "sms/special.h"

#include "controls/HyperGrid.h"
#include "fakes/find_child.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

using fakes::child;

TEST(SpecialCharacters, EveryCellHoldsOneDoubleByteCharacterRowByRow)
{
    TFrmSpecial picker;
    auto *grid = child<THyperGrid>(picker, "HygMark");
    for (int r = 0; r < SpecialRows; ++r)
        for (int c = 0; c < SpecialColumns; ++c) {
            // CellText takes the column first and counts a row above the characters, hence r + 1.
            const std::string cell = grid->CellText(c, r + 1);
            EXPECT_EQ(text::toCp949(cell).size(), 2u) << c << "," << r;
            EXPECT_EQ(cell, SpecialCharacters[static_cast<std::size_t>(c + SpecialColumns * r)]);
        }
    struct Case {
        int col, row;
        const char *shown;
    } cases[] = {{0, 0, "★"}, {4, 1, "『"}, {10, 3, "◐"}, {0, 3, "▽"}};
    for (const Case &c : cases)
        EXPECT_EQ(grid->CellText(c.col, c.row + 1), c.shown);
}

TEST(SpecialCharacters, ADoubleClickChoosesTheCell)
{
    TFrmSpecial picker;
    picker.show();
    auto *grid = child<THyperGrid>(picker, "HygMark");
    // The model takes the row first and does not count that extra row: (3, 10) is the cell read as
    // CellText(10, 4) above, which holds ◐.
    const QRect cell = grid->visualRect(grid->model()->index(3, 10));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.Chosen().toStdString(), "◐");
}
