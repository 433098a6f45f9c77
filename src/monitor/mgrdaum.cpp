/*
 * Edits a private copy of the account lines in a grid and puts it into the store only on OK. The
 * free functions hold the rules for the plain strings; the form turns grid events into calls to
 * them and refills rows from AccountLines, of which the grid is only a view. List index i is shown
 * in grid row i + 1, below the title row. Adding a row and OK first end a running cell edit, so
 * that text still being typed reaches the list.
 */
#include "monitor/mgrdaum.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "core/data.h"
#include "core/records.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "monitor/formparts.h"
#include "monitor/gridmarks.h"
#include "platform/dialogs.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr unsigned BodyColour = 15921906;
constexpr int GridRows = 6; // title row and 5 data rows
constexpr int IdCol = 1;
constexpr int PasswordCol = 2;

std::string joined(std::string_view id, std::string_view password)
{
    return std::string(id) + "=" + std::string(password);
}

} // namespace

std::string DaumLineId(std::string_view line)
{
    // Without "=" find returns npos and substr takes the whole line: "abc" is an id with no
    // password.
    return std::string(line.substr(0, line.find('=')));
}

std::string DaumLinePassword(std::string_view line)
{
    const auto eq = line.find('=');
    // Only the first "=" splits, so a password may hold more: "abc=x=y" gives "x=y".
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

DaumEdit ApplyDaumEdit(std::vector<std::string> &lines, int col, int row, std::string_view typed)
{
    const std::string value(TrimBlanks(typed));
    // Password editors start empty, so leaving one untouched has to keep the stored password.
    if (value.empty() || row < 1 || (col != IdCol && col != PasswordCol))
        return DaumEdit::None;
    // An id with "=" would read back split at its own "=".
    if (col == IdCol && value.find('=') != std::string::npos)
        return DaumEdit::None;
    DaumEdit result = DaumEdit::Replaced;
    std::size_t i = static_cast<std::size_t>(row - 1);
    // With 2 lines, an edit in row 5 makes the line at index 2, which belongs in row 3; the caller
    // has to refill the grid.
    if (row > static_cast<int>(lines.size())) {
        lines.emplace_back();
        i = lines.size() - 1;
        result = DaumEdit::Appended;
    }
    std::string &line = lines[i];
    // On an appended line the other part is empty: the id "abc" gives "abc=", a password alone
    // gives "=pw", which OK refuses until an id is typed.
    line = col == IdCol ? joined(value, DaumLinePassword(line)) : joined(DaumLineId(line), value);
    return result;
}

std::string DaumDeleteQuestion(const std::vector<std::string> &lines, const std::vector<int> &marked)
{
    if (marked.empty())
        return {};
    // The indices must fit the lines: at() throws for one out of range.
    if (marked.size() == 1)
        return "'" + DaumLineId(lines.at(std::size_t(marked.front()))) + "' 아이디를 삭제하시겠습니까?";
    return "'아이디 " + std::to_string(marked.size()) + "개'를 삭제하시겠습니까?";
}

int FirstDaumLineWithoutId(const std::vector<std::string> &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (TrimBlanks(DaumLineId(lines[i])).empty())
            return static_cast<int>(i);
    return -1;
}

TFrmMgrDaum::TFrmMgrDaum(TDataStore &store, QWidget *parent) : TSkinForm(parent), store_(store)
{
    setObjectName(QStringLiteral("TFrmMgrDaum"));
    setWindowTitle(QStringLiteral("다음 아이디 관리"));
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(QColor(255, 204, 3), QColor(23, 78, 138), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    HygDaum = new THyperGrid(this);
    HygDaum->setObjectName(QStringLiteral("HygDaum"));
    HygDaum->setGeometry(12, 40, ClientWidth - 24, 28 + 25 * 5 + 2);
    HygDaum->SetColCount(3);
    HygDaum->SetFixedCols(1);
    HygDaum->SetRowCount(GridRows);
    HygDaum->SetDefaultRowHeight(25);
    HygDaum->SetRowHeights(0, 28);
    HygDaum->SetColWidths(0, 29);
    HygDaum->SetColWidths(IdCol, 172);
    HygDaum->SetColWidths(PasswordCol, 173);
    HygDaum->SetCells(IdCol, 0, "아이디");
    HygDaum->SetCells(PasswordCol, 0, "비밀번호");
    HygDaum->SetEditing(true);
    HygDaum->SetColReadOnly(0, true);
    SetImeMode(false, HygDaum);

    marks_ = new GridMarks(HygDaum, this, [this] { return lineCount(); });

    auto button = [this](const char *name, const char *caption, const char *glyph, int x) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, ClientHeight - 38, 80, 26);
        // Enter in a dialog presses an auto-default button; this keeps it from doing so while
        // cells are edited.
        b->setAutoDefault(false);
        SetGlyph(b, glyph);
        return b;
    };
    BtnDel = button("BtnDel", "삭제", "IMAGE_TRASH", 12);
    BtnAdd = button("BtnAdd", "추가", "IMAGE_ADD", 98);
    BtnOk = button("BtnOk", "확인(&O)", "IMAGE_OK", ClientWidth - 92);

    HygDaum->OnCellEdited = [this](int col, int row) { cellEdited(col, row); };
    HygDaum->OnFixedCellClick = [this](int col, int row) {
        if (col == 0)
            marks_->Toggle(row);
    };
    // What is typed into a password cell is masked, and starts empty: the cell holds no text.
    HygDaum->OnEditorCreated = [](int col, int, QWidget *editor) {
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && col == PasswordCol)
            line->setEchoMode(QLineEdit::Password);
    };
    HygDaum->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &rect, bool) {
        if (col == 0)
            return marks_->Draw(p, row, rect, TColorToQColor(BodyColour));
        // Also guards the index row - 1 below: the title row and rows past the list have no
        // account.
        if (row < 1 || row > lineCount() || col != PasswordCol)
            return false;
        // One "*" per byte, 3 pixels in, its top 5 pixels above the cell's middle.
        p.fillRect(rect, Qt::white);
        p.setPen(Qt::black);
        p.drawText(QRect(rect.left() + 3, rect.top() + rect.height() / 2 - 5, rect.width() - 3, rect.height()),
                   Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(MaskText(DaumLinePassword(AccountLines[std::size_t(row - 1)]))));
        return true;
    };
    connect(BtnDel, &QPushButton::clicked, this, [this] { deleteMarked(); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] {
        // The commit may append an account and rebuild the grid, so it comes before the blank row
        // is added.
        commitCurrentCell();
        AppendGridRow(HygDaum, IdCol);
    });
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });

    // Comes last: the refresh uses the grid, marks_ and BtnDel made above.
    AccountLines = store_.DaumAccountList;
    RefreshDaumGrid();
}

void TFrmMgrDaum::FillDaumRow(int i)
{
    // While this is set cellEdited returns at once, so text written here is not taken for an edit.
    filling_ = true;
    // A negative index blanks all data rows and returns to the first id cell.
    if (i < 0) {
        for (int row = 1; row < HygDaum->RowCount(); ++row)
            ClearGridRow(HygDaum, row);
        HygDaum->SetCurrentCell(IdCol, 1);
    } else if (i + 1 < HygDaum->RowCount()) {
        ClearGridRow(HygDaum, i + 1);
        HygDaum->SetCells(IdCol, i + 1, DaumLineId(AccountLines[std::size_t(i)]));
    }
    filling_ = false;
    // A new password changes no cell text, as its stars are drawn from AccountLines, so the
    // repaint is requested here.
    HygDaum->viewport()->update();
}

void TFrmMgrDaum::RefreshDaumGrid()
{
    // Every account has a row: one out of sight would still be polled.
    SetGridRowCount(HygDaum, GridRows, lineCount());
    // Blanks everything first, or rows past the end of a shortened list would keep old ids.
    FillDaumRow(-1);
    for (int i = 0; i < lineCount(); ++i)
        FillDaumRow(i);
    // Marks stand for list positions, which may have shifted.
    marks_->Clear();
    BtnDel->setEnabled(!AccountLines.empty());
    SetGridColWidth(HygDaum, GridRows, IdCol, HygDaum->width() - 209);
}

void TFrmMgrDaum::cellEdited(int col, int row)
{
    if (filling_)
        return;
    const DaumEdit result = ApplyDaumEdit(AccountLines, col, row, HygDaum->CellText(col, row));
    // The new account may sit in another row than the one typed in, so the whole grid is refilled.
    // Otherwise refilling the one row is enough, and it also wipes a typed password from its cell.
    if (result == DaumEdit::Appended)
        RefreshDaumGrid();
    else if (row <= lineCount())
        FillDaumRow(row - 1); // also a refused edit: the row shows its account as it is
}

void TFrmMgrDaum::commitCurrentCell()
{
    if (HygDaum->EditorMode())
        HygDaum->SetEditorMode(false); // reports the edit
}

void TFrmMgrDaum::deleteMarked()
{
    const std::vector<int> lines = marks_->MarkedLines();
    const std::string question = DaumDeleteQuestion(AccountLines, lines);
    // With nothing marked the question is empty and no box appears; any answer but Yes drops the
    // marks.
    if (question.empty() || MessageBox::show(windowTitle().toStdString(), question, MessageBox::Icon::Information,
                                             MessageBox::Buttons::YesNoCancel, this) != MessageBox::Button::Yes) {
        marks_->Clear();
        return;
    }
    // Erases from the back so that the remaining indices stay valid: of 1 and 3, 3 goes first and
    // 1 still names the same line. This relies on MarkedLines being in ascending order.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        AccountLines.erase(AccountLines.begin() + *it);
    RefreshDaumGrid();
}

// Each early return leaves the window open with the edits kept in AccountLines.
void TFrmMgrDaum::accept()
{
    commitCurrentCell();
    // An account without an id would be signed in to in its turn and fail every time.
    if (const int bad = FirstDaumLineWithoutId(AccountLines); bad >= 0) {
        MessageBox::show(windowTitle().toStdString(), DaumEmptyIdText, MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        if (bad + 1 < HygDaum->RowCount())
            HygDaum->SetCurrentCell(IdCol, bad + 1);
        return;
    }
    // Saving takes no list but works from the store, so the new list goes in first and the old one
    // is put back if saving fails.
    const std::vector<std::string> before = store_.DaumAccountList;
    store_.DaumAccountList = AccountLines;
    if (!store_.SaveDaumAccounts()) {
        store_.DaumAccountList = before;
        MessageBox::show(windowTitle().toStdString(), std::string(DaumAccountFile) + " 파일을 저장할 수 없습니다.",
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok, this);
        return;
    }
    TSkinForm::accept();
}

bool EditDaumAccounts(QWidget *owner, int x, int y, TDataStore &store)
{
    TFrmMgrDaum form(store, owner);
    // Adjusts x and y before the move; the size is already final, fixed in the constructor.
    KeepInWorkArea(x, y, form.width(), form.height());
    form.move(x, y);
    return form.exec() == QDialog::Accepted;
}
