#pragma once
// TFrmWord: the small modal window that edits one word list of the alert conditions (the include
// words, the exclude words or the watched writers). A list is a text file beside the program:
// CP949, one entry per line, CR LF, in list order; a missing file is an empty list. The window edits
// a private copy and writes the file only on OK.

#include "controls/SkinForm.h"

#include <string>
#include <string_view>
#include <vector>

class GridMarks;
class QPushButton;
class THyperGrid;

inline constexpr const char *IncludeWordFile = "include.dat";
inline constexpr const char *ExcludeWordFile = "exclude.dat";
inline constexpr const char *WriterWordFile = "writer.dat";

// Told when an entry holds ",": the matcher splits the list there.
inline constexpr const char *WordCommaWarning =
    "'%s'에 쉼표(,)가 있습니다. 감지할 때 쉼표 앞뒤가 각각 다른 단어로 나뉩니다.";

// The entries of a list file; empty when the file does not exist. Throws when it cannot be read.
std::vector<std::string> LoadWordFile(const std::string &fileName);
// Writes the entries (CP949, CR LF) atomically; false with the reason in *error.
bool SaveWordFile(const std::string &fileName, const std::vector<std::string> &words, std::string *error = nullptr);
// What a typed cell becomes as an entry: line breaks (pasted text) turn into blanks, then trimmed.
std::string CleanWordEntry(std::string_view typed);

// The edit rule of the entry column: an empty entry changes nothing; a row beyond the list
// appends the entry at the end (whatever the row); otherwise it replaces entry row - 1.
enum class WordEdit { None, Appended, Replaced };
WordEdit ApplyWordEdit(std::vector<std::string> &words, int row, std::string_view typed);

// The question before deleting the marked entries (indices into the list); empty with none marked.
std::string WordDeleteQuestion(const std::string &title, const std::vector<std::string> &words,
                               const std::vector<int> &marked);

class TFrmWord : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 401;
    static constexpr int ClientHeight = 279;

    explicit TFrmWord(QWidget *parent = nullptr);

    std::vector<std::string> WordList;
    std::string ListTitle;
    std::string ListFile;

    // Loads ListFile (when present) and fills the grid; the title heads the entry column.
    void Open(const std::string &fileName, const std::string &title);

    void FillWordRow(int i);
    void RefreshWordGrid();

private:
    void cellEdited(int col, int row);
    void commitCurrentCell();
    void deleteMarked();
    void accept() override;

    THyperGrid *HygWord = nullptr;
    QPushButton *BtnDel = nullptr, *BtnAdd = nullptr, *BtnOk = nullptr;
    GridMarks *marks_ = nullptr; // CheckAll and the marks
    bool filling_ = false;
};

// Opens the window for the list file at the point (kept in the work area); true when it closed
// with OK (the file was written).
bool EditWordList(QWidget *owner, int x, int y, const std::string &fileName, const std::string &title);
