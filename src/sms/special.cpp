/*
 * Shows a fixed table of symbols in a grid and hands back the one picked. The constructor paints
 * the background, copies the table into the grid and routes cell drawing back to the form; a
 * double click accepts the dialog, after which Chosen reads the current cell. Grid row 0 stays
 * empty, so table row r sits in grid row r + 1 wherever the two meet. PickerFrame and
 * DrawPickerCell work from their arguments alone, so other pickers can share them.
 */
#include "sms/special.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "core/skin.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

// The order is the layout: entry 13 is ♨, shown in column 2 of the second row, since 2 + 11 * 1 =
// 13. Too few entries would still compile and leave null pointers at the end.
const std::array<const char *, SpecialColumns * SpecialRows> SpecialCharacters = {
    "★", "☆", "☎", "☏", "☜", "☞", "※", "♥", "♡", "♣", "♠", //
    "♤", "♧", "♨", "ㆀ", "『", "』", "♩", "♪", "♬", "■", "□", //
    "▣", "▤", "▦", "▨", "▩", "▒", "▲", "△", "▶", "▷", "▼", //
    "▽", "◀", "◁", "◆", "◇", "◈", "●", "○", "◎", "⊙", "◐",
};

namespace {
constexpr int ClientWidth = 303;
constexpr int ClientHeight = 155;
constexpr int CellSize = 25;
constexpr unsigned FrameColour = 16457461;
} // namespace

QImage PickerFrame(int width, int height, unsigned tcolor)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(TColorToQColor(tcolor));
    QPainter p(&picture);
    // The frame is 3 px wide and, under the title and the close button, a band of PickerTitleHeight.
    p.fillRect(3, PickerTitleHeight, width - 6, height - PickerTitleHeight - 3, Qt::white);
    return picture;
}

TFrmSpecial::TFrmSpecial(QWidget *owner) : TSkinForm(owner)
{
    setObjectName(QStringLiteral("TFrmSpecial"));
    setWindowTitle(QStringLiteral("특수문자 선택"));
    setFixedSize(ClientWidth, ClientHeight);
    ImgBack->setGeometry(rect());
    ImgBack->SetPicture(PickerFrame(ClientWidth, ClientHeight, FrameColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    LblTitle = new QLabel(QStringLiteral("특수문자 선택"), this);
    LblTitle->setObjectName(QStringLiteral("LblTitle"));
    LblTitle->setFont(UiFont(CaptionFontSize, true));
    LblTitle->setStyleSheet(QStringLiteral("color: white"));
    LblTitle->setGeometry(10, 5, 200, 18);

    HygMark = new THyperGrid(this);
    HygMark->setObjectName(QStringLiteral("HygMark"));
    HygMark->SetFixedCols(0);
    HygMark->SetColCount(SpecialColumns);
    // No title row: the grid's header is hidden, so grid rows 1..4 are the four rows of characters.
    HygMark->SetRowCount(SpecialRows + 1);
    HygMark->horizontalHeader()->hide();
    HygMark->setShowGrid(false);
    HygMark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygMark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygMark->setFrameShape(QFrame::NoFrame);
    for (int c = 0; c < SpecialColumns; ++c)
        HygMark->SetColWidths(c, CellSize);
    HygMark->SetDefaultRowHeight(CellSize);
    for (int r = 0; r < SpecialRows; ++r)
        for (int c = 0; c < SpecialColumns; ++c)
            HygMark->SetCells(c, r + 1, SpecialCharacters[static_cast<std::size_t>(c + SpecialColumns * r)]);
    // Eleven columns of 25 px make 275, so the left edge is (303 - 275) / 2 = 14; the height has
    // room for the four character rows only.
    HygMark->setGeometry((ClientWidth - SpecialColumns * CellSize) / 2, 36, SpecialColumns * CellSize,
                         SpecialRows * CellSize);
    HygMark->SetCurrentCell(0, 1);
    HygMark->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        return HygMarkDrawCell(p, col, row, r, selected);
    };
    // The signal's row and column are dropped: the click has already made that cell current, and
    // Chosen reads it from there.
    connect(HygMark, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
}

QString TFrmSpecial::Chosen() const
{
    return HygMark->Cells(HygMark->Col(), HygMark->Row());
}

void DrawPickerCell(QPainter &p, const THyperGrid *grid, const QRect &rect, bool selected, const QString &s,
                    bool centred)
{
    const QPalette &pal = grid->palette();
    p.fillRect(rect, selected ? pal.color(QPalette::Highlight) : QColor(Qt::white));
    // The font is set before measuring because bold changes the text's width. drawText takes the
    // baseline, hence the added ascent. A 13 px wide text centred in a 25 px cell starts 6 px from
    // its left.
    QFont f = grid->font();
    f.setBold(selected);
    p.setFont(f);
    p.setPen(selected ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
    const int x = centred ? rect.left() + (rect.width() - p.fontMetrics().horizontalAdvance(s)) / 2 : rect.left() + 3;
    p.drawText(x, rect.top() + 5 + p.fontMetrics().ascent(), s);
}

bool TFrmSpecial::HygMarkDrawCell(QPainter &p, int col, int row, const QRect &rect, bool selected)
{
    if (row == 0)
        return false;
    DrawPickerCell(p, HygMark, rect, selected, HygMark->Cells(col, row), true);
    return true;
}

void TFrmSpecial::showEvent(QShowEvent *event)
{
    // pos() is read after the base class has had the event; the slide ends at that same place, so
    // the form finishes where it stood.
    TSkinForm::showEvent(event);
    // Slides in downwards.
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(100);
    slide->setStartValue(pos() - QPoint(0, 20));
    slide->setEndValue(pos());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}
