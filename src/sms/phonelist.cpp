/*
 * Shows a list of numbers with their names and hands back the one that is double-clicked.
 * ShowRecipientList reads the file into a vector and gives it to the form, whose constructor fills
 * grid row i + 1 from numbers_[i]; the double click maps the row back the same way and ends the
 * dialog with accept.
 */
#include "sms/phonelist.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/text.h"
#include "sms/special.h"

#include <QFileInfo>
#include <QPainter>

namespace {
constexpr int ClientWidth = 267;
constexpr int ClientHeight = 216;
constexpr int NameWidth = 117;
} // namespace

TFrmList::TFrmList(std::vector<std::string> numbers, PersonNameLookup nameOf, QWidget *owner)
    : TSkinForm(owner), numbers_(std::move(numbers)), nameOf_(std::move(nameOf))
{
    setObjectName(QStringLiteral("TFrmList"));
    setWindowTitle(QStringLiteral("같이 보낸번호 리스트"));
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(TColorToQColor(2960685), TColorToQColor(15504384), TColorToQColor(15921906));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    HygData = new THyperGrid(this);
    HygData->setObjectName(QStringLiteral("HygData"));
    HygData->SetColCount(2);
    HygData->SetFixedCols(0);
    HygData->SetCells(0, 0, "이름");
    HygData->SetCells(1, 0, "전화번호");
    HygData->SetColWidths(0, NameWidth);
    HygData->SetColWidths(1, 119);
    HygData->SetRowSelect(true);
    HygData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One row more than there are numbers, for the header; an empty list leaves the header alone.
    HygData->SetRowCount(static_cast<int>(numbers_.size()) + 1);
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        // The lookup receives the number as it stands in the list, not the formatted text of the
        // second column. Without a lookup the name stays empty.
        HygData->SetCells(0, row, nameOf_ ? nameOf_(numbers_[i]) : std::string());
        HygData->SetCells(1, row, TPhoneEdit::FormatPhoneNumber(numbers_[i]));
    }
    HygData->setGeometry(8, 36, ClientWidth - 16, ClientHeight - 44);
    HygData->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        return HygDataDrawCell(p, col, row, r, selected);
    };
    connect(HygData, &QTableWidget::cellDoubleClicked, this, [this] { HygDataDblClick(); });
}

void TFrmList::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    SetGridColWidth(HygData, 6, 0, NameWidth);
}

void TFrmList::HygDataDblClick()
{
    // Row 0 is the header, so row 3 picks numbers_[2]. Rows outside the list are ignored and the
    // window stays open.
    const int row = HygData->Row();
    if (numbers_.empty() || row < 1 || row > static_cast<int>(numbers_.size()))
        return;
    result_ = TPhoneEdit::FormatPhoneNumber(numbers_[static_cast<std::size_t>(row - 1)]);
    accept();
}

bool TFrmList::HygDataDrawCell(QPainter &p, int col, int row, const QRect &rect, bool selected)
{
    if (row == 0 || numbers_.empty())
        return false;
    DrawPickerCell(p, HygData, rect, selected, HygData->Cells(col, row));
    return true;
}

void ShowRecipientList(QWidget *owner, const std::string &fileName, int x, std::string &number, int y,
                       const PersonNameLookup &nameOf)
{
    // Cleared before anything else, so a cancelled dialog leaves it empty. For the same reason
    // fileName must not refer to the same string as number.
    number.clear();
    std::vector<std::string> numbers;
    if (QFileInfo(text::qs(fileName)).isFile())
        for (const std::string &line : text::splitLines(ReadTextFile(fileName)))
            numbers.push_back(line);
    TFrmList form(std::move(numbers), nameOf, owner);
    form.move(x, y);
    if (form.exec() == QDialog::Accepted)
        number = form.Result();
}
