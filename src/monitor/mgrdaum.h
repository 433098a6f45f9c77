#pragma once
// TFrmMgrDaum: the small modal window that edits the Daum accounts the poll cycle reads the cafes
// through, in turn. It edits a copy (AccountLines, "id=password" lines split at the first "=");
// only OK replaces the store's DaumAccountList and rewrites daum.dat. Passwords are never shown:
// their cells hold no text, they are drawn as "*", and the cell editor masks what is typed.

#include "controls/SkinForm.h"

#include <string>
#include <string_view>
#include <vector>

class GridMarks;
class QPushButton;
class THyperGrid;
struct TDataStore;

// Told on OK while an account has no id.
inline constexpr const char *DaumEmptyIdText = "아이디가 없는 계정이 있습니다. 아이디를 입력하거나 그 계정을 삭제해주세요.";

// The id and the password of an account line.
std::string DaumLineId(std::string_view line);
std::string DaumLinePassword(std::string_view line);

// The edit rule of the grid, for the cell (col, row) of grid row `row` (1-based) typed as `typed`:
// an empty (trimmed) text changes nothing; a row beyond the list appends an empty line, which the
// edit goes to (whatever the row); column 1 sets the line's id, column 2 its password, the other
// part kept. Both are trimmed. An id holding "=" is not taken (the line would split there).
enum class DaumEdit { None, Appended, Replaced };
DaumEdit ApplyDaumEdit(std::vector<std::string> &lines, int col, int row, std::string_view typed);

// The question before deleting the marked accounts (indices into the lines); empty with none.
std::string DaumDeleteQuestion(const std::vector<std::string> &lines, const std::vector<int> &marked);

// The index of the first line with an empty id; -1 when every line has one.
int FirstDaumLineWithoutId(const std::vector<std::string> &lines);

class TFrmMgrDaum : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 401;
    static constexpr int ClientHeight = 279;

    explicit TFrmMgrDaum(TDataStore &store, QWidget *parent = nullptr);

    std::vector<std::string> AccountLines;

    void FillDaumRow(int i);
    void RefreshDaumGrid();

private:
    void cellEdited(int col, int row);
    void commitCurrentCell();
    void deleteMarked();
    void accept() override;
    int lineCount() const { return static_cast<int>(AccountLines.size()); }

    TDataStore &store_;
    THyperGrid *HygDaum = nullptr;
    QPushButton *BtnDel = nullptr, *BtnAdd = nullptr, *BtnOk = nullptr;
    GridMarks *marks_ = nullptr; // CheckAll and the marks
    bool filling_ = false;
};

// Opens the window with its top left corner at (x, y), kept in the work area, over a copy of the
// store's DaumAccountList; true when it closed with OK (the list was replaced and saved).
bool EditDaumAccounts(QWidget *owner, int x, int y, TDataStore &store);
