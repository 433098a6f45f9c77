/*
 * Lets the user pick or delete a sender number from a small grid. The constructor joins the saved
 * numbers with the user's own from the settings, and grid row r stands for index r - 1 in three
 * parallel vectors: numbers_, fromFile_ and checked_. These must keep the same length and order,
 * so whatever adds or removes a number has to treat all three. A double click sets the result and
 * accepts; deleting rewrites the saved list, refills the grid through showRows and resets the
 * marks through clearChecks.
 */
#include "sms/sent.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "core/data.h"
#include "core/skin.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/senthistory.h"
#include "sms/special.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int ClientWidth = 227;
constexpr int ClientHeight = 216;
constexpr unsigned FrameColour = 15504384;
constexpr int NumberWidth = 167;
} // namespace

TFrmSent::TFrmSent(const TDataStore &store, std::string root, QWidget *owner) : TSkinForm(owner), root_(std::move(root))
{
    setObjectName(QStringLiteral("TFrmSent"));
    setWindowTitle(QStringLiteral("보낸번호 리스트"));
    setFixedSize(ClientWidth, ClientHeight);
    ImgBack->setGeometry(rect());
    ImgBack->SetPicture(PickerFrame(ClientWidth, ClientHeight, FrameColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };
    LoadResourcePng("IMAGE_CHECK", check_);
    LoadResourcePng("IMAGE_CHECKCLICK", checkClick_);

    LblTitle = new QLabel(QStringLiteral("보낸번호 리스트"), this);
    LblTitle->setObjectName(QStringLiteral("LblTitle"));
    LblTitle->setFont(UiFont(CaptionFontSize, true));
    LblTitle->setStyleSheet(QStringLiteral("color: white"));
    LblTitle->setGeometry(10, 5, 180, 18);

    for (const std::string &line : LoadSenderNumbers(root_)) {
        numbers_.push_back(line);
        fromFile_.push_back(true);
    }
    // The user's own numbers, once each; an empty setting adds nothing.
    for (const std::string *own : {&store.Settings.CellPhone, &store.Settings.MyPhone}) {
        // Numbers are compared by their digits, so the same number written with and without
        // hyphens counts as one. The loop also sees what it has just added: when CellPhone and
        // MyPhone are equal, only the first is listed. Duplicates within the saved list itself are
        // kept.
        const std::string digits = PhoneDigits(*own);
        if (digits.empty())
            continue;
        bool listed = false;
        for (const std::string &n : numbers_)
            listed = listed || PhoneDigits(n) == digits;
        if (!listed) {
            numbers_.push_back(*own);
            // Marks the entry as coming from the settings, which keeps it out of the list that
            // BtnDelClick saves.
            fromFile_.push_back(false);
        }
    }
    checked_.assign(numbers_.size(), false);

    HygData = new THyperGrid(this);
    HygData->setObjectName(QStringLiteral("HygData"));
    HygData->SetColCount(2);
    HygData->SetFixedCols(1);
    HygData->SetCells(1, 0, "전화번호");
    HygData->SetColWidths(0, 29);
    HygData->SetColWidths(1, NumberWidth);
    HygData->SetRowSelect(true);
    HygData->SetRowHeights(0, 26);
    HygData->SetDefaultRowHeight(25);
    HygData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygData->setToolTip(QStringLiteral("원하는 전화번호를 더블클릭하세요."));
    HygData->setGeometry(12, PickerTitleHeight + 6, 29 + NumberWidth + 4, 136);
    HygData->OnFixedCellClick = [this](int col, int row) { HygDataFixedCellClick(col, row); };
    HygData->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        return HygDataDrawCell(p, col, row, r, selected);
    };
    connect(HygData, &QTableWidget::cellDoubleClicked, this, [this] { HygDataDblClick(); });

    BtnDel = new QPushButton(QStringLiteral("삭제(&D)"), this);
    BtnDel->setObjectName(QStringLiteral("BtnDel"));
    BtnDel->setFlat(true);
    // In a dialog a push button is auto-default, so Enter could otherwise trigger the deletion.
    BtnDel->setAutoDefault(false);
    BtnDel->setGeometry(12, ClientHeight - 36, 70, 26);
    connect(BtnDel, &QPushButton::clicked, this, [this] { BtnDelClick(); });

    showRows();
}

void TFrmSent::showRows()
{
    // Keeps at least one row under the header: three numbers give 4 rows, none gives 2 with a
    // blank one. Rows beyond the list get empty text, which also wipes what a deleted number left
    // there.
    HygData->SetRowCount(std::max<int>(2, static_cast<int>(numbers_.size()) + 1));
    for (int r = 1; r < HygData->RowCount(); ++r)
        HygData->SetCells(1, r, r - 1 < static_cast<int>(numbers_.size())
                                    ? TPhoneEdit::FormatPhoneNumber(numbers_[static_cast<std::size_t>(r - 1)])
                                    : std::string());
    HygData->viewport()->update();
}

void TFrmSent::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    SetGridColWidth(HygData, 6, 1, NumberWidth);
}

// Moves the grid to the first entry with the same digits. A number without digits, or one not in
// the list, leaves the current row as it was.
void TFrmSent::SelectNumber(const std::string &number)
{
    const std::string digits = PhoneDigits(number);
    for (std::size_t i = 0; i < numbers_.size(); ++i)
        if (!digits.empty() && PhoneDigits(numbers_[i]) == digits) {
            HygData->SetRow(static_cast<int>(i) + 1);
            HygData->viewport()->update();
            return;
        }
}

// A click on the header mark flips allChecked_ and copies it to every row; a click on a row flips
// that row alone. allChecked_ therefore holds the state of the last header click, not whether all
// rows are checked.
void TFrmSent::HygDataFixedCellClick(int col, int row)
{
    if (col != 0 || numbers_.empty())
        return;
    if (row == 0) {
        allChecked_ = !allChecked_;
        checked_.assign(numbers_.size(), allChecked_);
    } else if (row - 1 < static_cast<int>(numbers_.size())) {
        checked_[static_cast<std::size_t>(row - 1)] = !checked_[static_cast<std::size_t>(row - 1)];
    }
    HygData->viewport()->update();
    // The header has a viewport of its own, which updating the grid's viewport does not repaint.
    HygData->horizontalHeader()->viewport()->update();
}

void TFrmSent::HygDataDblClick()
{
    const int row = HygData->Row();
    // The empty check covers the blank row shown for an empty list, the row checks cover the
    // header.
    if (numbers_.empty() || row < 1 || row > static_cast<int>(numbers_.size()))
        return;
    result_ = TPhoneEdit::FormatPhoneNumber(numbers_[static_cast<std::size_t>(row - 1)]);
    accept();
}

bool TFrmSent::HygDataDrawCell(QPainter &p, int col, int row, const QRect &rect, bool selected)
{
    if (numbers_.empty())
        return false;
    if (col == 0) {
        // The size test comes before the lookup, so a row past the end of checked_ counts as
        // unchecked instead of reading out of range.
        const bool on = row == 0 ? allChecked_
                                 : row - 1 < static_cast<int>(checked_.size()) && checked_[static_cast<std::size_t>(row - 1)];
        if (row > static_cast<int>(numbers_.size()))
            return false;
        p.fillRect(rect, row == 0 ? HygData->palette().color(QPalette::Button) : QColor(Qt::white));
        p.drawImage(rect.left() + 9, rect.top() + 7 + (row == 0 ? 4 : 0), on ? checkClick_ : check_);
        return true;
    }
    if (row == 0)
        return false;
    DrawPickerCell(p, HygData, rect, selected, HygData->Cells(col, row));
    return true;
}

void TFrmSent::clearChecks()
{
    allChecked_ = false;
    checked_.assign(numbers_.size(), false);
    HygData->viewport()->update();
    HygData->horizontalHeader()->viewport()->update();
}

// Asks once for all checked rows and deletes only on Yes. The index in one is the last checked
// row, which is the right one to name in the question because it is used only when count is 1.
void TFrmSent::BtnDelClick()
{
    int count = 0;
    std::size_t one = 0;
    for (std::size_t i = 0; i < checked_.size(); ++i)
        if (checked_[i]) {
            ++count;
            one = i;
        }
    if (count > 0) {
        const std::string question =
            count == 1 ? "'" + TPhoneEdit::FormatPhoneNumber(numbers_[one]) + "' 번호를 삭제하시겠습니까?"
                       : "'번호 " + std::to_string(count) + "개'를 삭제하시겠습니까?";
        if (MessageBox::show(text::us(windowTitle()), question, MessageBox::Icon::Information,
                             MessageBox::Buttons::YesNoCancel, this) == MessageBox::Button::Yes) {
            // Runs from the end because checked_ is not shortened along with the other two. With
            // rows 1 and 3 checked, erasing 3 first leaves index 1 in place; going forward,
            // erasing 1 would move entry 3 to index 2 and its mark would hit the wrong number.
            for (std::size_t i = numbers_.size(); i-- > 0;)
                if (checked_[i]) {
                    numbers_.erase(numbers_.begin() + static_cast<std::ptrdiff_t>(i));
                    fromFile_.erase(fromFile_.begin() + static_cast<std::ptrdiff_t>(i));
                }
            // Only numbers that came from the saved list are written back. A deleted number of the
            // user's own disappears from this window, but the constructor adds it again next time
            // as long as the setting holds it.
            std::vector<std::string> lines;
            for (std::size_t i = 0; i < numbers_.size(); ++i)
                if (fromFile_[i])
                    lines.push_back(numbers_[i]);
            std::string error;
            if (!SaveSenderNumbers(root_, lines, &error))
                MessageBox::show(text::us(windowTitle()), error, MessageBox::Icon::Warning, MessageBox::Buttons::Ok,
                                 this);
            showRows();
        }
    }
    // Reached on all paths, so No and Cancel drop the marks too. After a deletion it also brings
    // checked_ to the new length of numbers_.
    clearChecks();
}
