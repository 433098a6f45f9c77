/*
 * Loads a word list, edits it in memory through a grid and writes it back. Free functions hold the
 * file format and the rules for editing and deleting; the form applies them to WordList and
 * redraws from it, so the list, not the grid, is what gets saved. Row 0 is the title, so grid row
 * r shows entry r - 1. A cell still being edited has to be committed before a row is added or the
 * list is saved, or its text would miss the list.
 */
#include "monitor/word.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "core/records.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "monitor/formparts.h"
#include "monitor/gridmarks.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>

#include <stdexcept>

namespace {

constexpr unsigned BodyColour = 15921906;
constexpr int GridRows = 6; // title row and 5 data rows

// Fills the first %s only. The pattern must contain one: without it find gives npos and replace
// throws std::out_of_range.
std::string formatted(const char *pattern, const std::string &a) {
    std::string s = pattern;
    s.replace(s.find("%s"), 2, a);
    return s;
}

} // namespace

std::vector<std::string> LoadWordFile(const std::string &fileName)
{
    QFile file(QString::fromStdString(fileName));
    // Tested apart from the open, because an unreadable list must not pass for an empty one that
    // OK would then write over it.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(fileName + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    return text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

bool SaveWordFile(const std::string &fileName, const std::vector<std::string> &words, std::string *error)
{
    // The last entry gets its CR LF too: "a" and "b" become "a\r\nb\r\n", and an empty list
    // becomes an empty file.
    std::string bytes;
    for (const auto &w : words)
        bytes += text::toCp949(w) + "\r\n";
    return paths::writeFileAtomic(fileName, bytes, 0600, error);
}

std::string CleanWordEntry(std::string_view typed)
{
    // An entry has to stay on one line, as the file separates entries by line breaks. CR and LF
    // are replaced one by one, so "ab\r\ncd" becomes "ab", two blanks, "cd".
    std::string s(typed);
    for (char &c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return std::string(TrimBlanks(s));
}

WordEdit ApplyWordEdit(std::vector<std::string> &words, int row, std::string_view typed)
{
    std::string entry = CleanWordEntry(typed);
    // Row 0 is the title, and clearing a cell does not delete its entry; that goes through
    // deleteMarked.
    if (entry.empty() || row < 1)
        return WordEdit::None;
    // With 3 entries, rows 4 and 5 both append at index 3, so the list never gets a gap; row 3
    // replaces index 2.
    if (row > static_cast<int>(words.size())) {
        words.push_back(std::move(entry));
        return WordEdit::Appended;
    }
    words[std::size_t(row - 1)] = std::move(entry);
    return WordEdit::Replaced;
}

std::string WordDeleteQuestion(const std::string &title, const std::vector<std::string> &words,
                               const std::vector<int> &marked)
{
    if (marked.empty())
        return {};
    if (marked.size() == 1)
        return "'" + words.at(std::size_t(marked.front())) + "' " + title + "를 삭제하시겠습니까?";
    return "'" + title + " " + std::to_string(marked.size()) + "개'를 삭제하시겠습니까?";
}

TFrmWord::TFrmWord(QWidget *parent) : TSkinForm(parent)
{
    setObjectName(QStringLiteral("TFrmWord"));
    setFixedSize(ClientWidth, ClientHeight);
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    HygWord = new THyperGrid(this);
    HygWord->setObjectName(QStringLiteral("HygWord"));
    HygWord->setGeometry(12, 40, ClientWidth - 24, 28 + 25 * 5 + 2);
    HygWord->SetColCount(2);
    HygWord->SetFixedCols(1);
    HygWord->SetRowCount(GridRows);
    HygWord->SetDefaultRowHeight(25);
    HygWord->SetRowHeights(0, 28);
    HygWord->SetColWidths(0, 29);
    HygWord->SetColWidths(1, 346);
    HygWord->SetEditing(true);
    HygWord->SetColReadOnly(0, true);
    SetImeMode(true, HygWord);

    // The lambda reads the size whenever it is called, so the marks see the current list and not
    // its length at construction.
    marks_ = new GridMarks(HygWord, this, [this] { return static_cast<int>(WordList.size()); });

    auto button = [this](const char *name, const char *caption, const char *glyph, int x) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, ClientHeight - 38, 80, 26);
        SetGlyph(b, glyph);
        return b;
    };
    BtnDel = button("BtnDel", "삭제", "IMAGE_TRASH", 12);
    BtnAdd = button("BtnAdd", "추가", "IMAGE_ADD", 98);
    BtnOk = button("BtnOk", "확인(&O)", "IMAGE_OK", ClientWidth - 92);

    HygWord->OnCellEdited = [this](int col, int row) { cellEdited(col, row); };
    HygWord->OnFixedCellClick = [this](int col, int row) {
        if (col == 0)
            marks_->Toggle(row);
    };
    HygWord->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &rect, bool) {
        return col == 0 && marks_->Draw(p, row, rect, TColorToQColor(BodyColour));
    };
    connect(BtnDel, &QPushButton::clicked, this, [this] { deleteMarked(); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] {
        // Committing may rebuild the grid and set its row count anew, so the blank row is added
        // afterwards.
        commitCurrentCell();
        AppendGridRow(HygWord, 1);
    });
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
}

void TFrmWord::Open(const std::string &fileName, const std::string &title)
{
    ListTitle = title;
    ListFile = fileName;
    setWindowTitle(QString::fromStdString(title + " 설정"));
    SetSkin(QColor(255, 204, 3), QColor(23, 78, 138), TColorToQColor(BodyColour));
    HygWord->SetCells(1, 0, title);
    // If this throws, WordList keeps its previous content and the exception leaves through Open
    // and EditWordList.
    WordList = LoadWordFile(fileName);
    RefreshWordGrid();
}

// A negative i blanks the data rows and returns to the first entry cell; otherwise entry i is
// written to row i + 1, or skipped if the grid has no such row. While filling_ is set, cellEdited
// ignores changes, so cells written here are not taken for user edits.
void TFrmWord::FillWordRow(int i)
{
    filling_ = true;
    if (i < 0) {
        for (int row = 1; row < HygWord->RowCount(); ++row)
            ClearGridRow(HygWord, row);
        HygWord->SetCurrentCell(1, 1);
    } else if (i + 1 < HygWord->RowCount()) {
        ClearGridRow(HygWord, i + 1);
        HygWord->SetCells(1, i + 1, WordList[std::size_t(i)]);
    }
    filling_ = false;
}

void TFrmWord::RefreshWordGrid()
{
    // Every entry has a row: an entry out of sight would still filter the alerts.
    SetGridRowCount(HygWord, GridRows, static_cast<int>(WordList.size()));
    FillWordRow(-1);
    for (std::size_t i = 0; i < WordList.size(); ++i)
        FillWordRow(static_cast<int>(i));
    // Marks stand for positions in the list, which a deletion shifts, so they do not outlive a
    // rebuild.
    marks_->Clear();
    BtnDel->setEnabled(!WordList.empty());
    SetGridColWidth(HygWord, GridRows, 1, HygWord->width() - 35);
}

void TFrmWord::cellEdited(int col, int row)
{
    if (filling_ || col != 1)
        return;
    const WordEdit result = ApplyWordEdit(WordList, row, HygWord->CellText(col, row));
    if (result == WordEdit::None)
        return;
    // After an append the entry is the last one, even if it was typed in a lower row. The comma
    // test uses this cleaned text.
    const std::string entry = result == WordEdit::Appended ? WordList.back() : WordList[std::size_t(row - 1)];
    if (result == WordEdit::Appended)
        RefreshWordGrid();
    else
        FillWordRow(row - 1);
    if (entry.find(',') != std::string::npos)
        MessageBox::show(windowTitle().toStdString(), formatted(WordCommaWarning, entry), MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
}

void TFrmWord::commitCurrentCell()
{
    if (HygWord->EditorMode())
        HygWord->SetEditorMode(false);
    // Applies the cell's text even when no editor was open. Doing so for an unchanged entry stores
    // the same value again.
    if (HygWord->Col() == 1 && HygWord->Row() >= 1)
        cellEdited(1, HygWord->Row());
}

void TFrmWord::deleteMarked()
{
    const std::vector<int> rows = marks_->MarkedLines();
    if (rows.empty())
        return;
    const std::string question = WordDeleteQuestion(ListTitle, WordList, rows);
    if (MessageBox::show(windowTitle().toStdString(), question, MessageBox::Icon::Information,
                         MessageBox::Buttons::YesNoCancel, this) != MessageBox::Button::Yes)
        return;
    // Erasing from the back keeps the remaining indices right: with 1 and 3 marked, erasing 1
    // first would move entry 3 to index 2. This depends on the marked lines being in ascending
    // order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        WordList.erase(WordList.begin() + *it);
    RefreshWordGrid();
}

void TFrmWord::accept()
{
    commitCurrentCell();
    std::string error;
    if (!SaveWordFile(ListFile, WordList, &error)) {
        MessageBox::show(windowTitle().toStdString(), ListFile + " 파일을 저장할 수 없습니다.\n" + error,
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok, this);
        // The window stays open with the list intact, so the user can try again or cancel.
        return;
    }
    TSkinForm::accept();
}

bool EditWordList(QWidget *owner, int x, int y, const std::string &fileName, const std::string &title)
{
    TFrmWord form(owner);
    form.Open(fileName, title);
    KeepInWorkArea(x, y, form.width(), form.height());
    form.move(x, y);
    return form.exec() == QDialog::Accepted;
}
