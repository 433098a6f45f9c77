#pragma once
// The views of the main window's panel: the watched cafes (HygCafe), the recent articles filtered
// by cafe and board (HygArticle with CbCafeList and CbBoard), the Daum notifications (HygNew), the
// condition editors' buttons and the one-line memo. The decisions are the plain functions below;
// TMainViews wires them to the controls.
//
// The views never keep a record across a change of the lists: the shown articles are rebuilt
// whenever articles, boards or cafes go, and the combo items carry cafe codes and board ids.

#include "core/appstate.h"
#include "core/records.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class THyperGrid;

namespace dt { class Clock; }

inline constexpr const char *NewCafeName = "새까페";
inline constexpr const char *AllItemsText = "전체";
inline constexpr int MemoMaxChars = 300;
inline constexpr const char *MemoNoCafeText = "메모를 올릴 카페를 선택해 주세요.";
inline constexpr const char *CafeEditBusyText = "카페 목록을 읽는 중입니다. 읽기가 끝난 뒤에 바꿔 주세요.";

// ---- cafes ----

// Removes the cafe at the index with its boards, their articles, its selection entries and its
// memo-board line. Nothing else in the lists refers to it afterwards.
void DeleteCafe(TDaumLists &lists, std::size_t index);
// Sorts CafeList itself: column 1 by the Favorite flag, column 2 by name (case-insensitive);
// direction +1 ascending, -1 descending. Other columns leave it as it is.
void SortCafes(TDaumLists &lists, int column, int direction);
// A cafe grid cell edited by the user (row from 1; column 2 name, 3 code). A row beyond the list
// appends a new cafe named "새까페" until a name is typed. Empty text changes nothing.
enum class CafeEdit { None, Added, Changed };
CafeEdit EditCafeCell(TDaumLists &lists, int row, int column, std::string_view typed);
// The question before deleting the cafes named (one: by name, more: by count).
std::string CafeDeleteQuestion(const std::vector<std::string> &names);

// ---- articles and notifications ----

// The articles to show, in ArticleList order: every article (empty cafe code), those of the
// cafe's boards, or those of one board of the cafe.
std::vector<const TArticleRec *> FilterArticles(const TDaumLists &lists, std::string_view cafeCode,
                                                std::string_view boardId);
// Columns 0..7: detected, cafe name, board name, title, comments, views, writer, time.
void SortArticles(const TDaumLists &lists, std::vector<const TArticleRec *> &shown, int column, int direction);
// Column 0 by kind (board before user when ascending), 1 by text (case-insensitive).
void SortAlimis(RecordList<TAlimiRec> &alimis, int column, int direction);
// "yy.mm.dd" for a time before today, else "hh:nn".
std::string ArticleTimeText(double regTime, double now);
// "#,##0".
std::string GroupedNumber(long long n);

// Daum Cafe pages ("/code", "/code/board", "/code/board/n"); every part percent-encoded.
std::string CafePageUrl(std::string_view host, std::string_view cafeCode, std::string_view boardId = {},
                        long long articleId = 0);

// ---- memo ----

// The title of a memo: the first 10 CP949 bytes of the trimmed text (no split character), trimmed.
std::string MemoTitle(std::string_view text);
// The file of the memo in the folder: "<title>.txt", else "<title>N.txt" with the first free N
// from 1. The title is made safe as one name first (no separators, controls or leading dot;
// "메모" when nothing is left), so the file always lies in the folder.
std::string MemoFileName(const std::string &folder, const std::string &title,
                         const std::function<bool(const std::string &)> &exists);
// The cafe code of a MemoBoardList line "code=board(cafe)".
std::string MemoCafeCode(std::string_view line);
// A text loaded into the memo: at most 300 characters.
QString MemoTextOfFile(const QString &text);

// Sort state of one grid: the current column and a direction per column.
struct GridSort {
    int Column = 1;
    std::array<int, 8> Direction{1, 1, 1, 1, 1, 1, 1, 1};
    // The direction for a click on the column; the next click on it goes the other way.
    int Take(int column);
};

// The controls of the main window the views use (they stay the window's).
struct MainViewControls {
    QWidget *Panel = nullptr;
    QLineEdit *EdInclude = nullptr, *EdExclude = nullptr, *EdWriter = nullptr, *EdBoard = nullptr;
    QComboBox *CbCafe = nullptr;
    QPushButton *BtnWrite = nullptr;
    QCheckBox *ChkSMS = nullptr;
};

class TMainViews : public QObject {
    Q_OBJECT

public:
    TMainViews(TAppState &state, const MainViewControls &controls, QObject *parent = nullptr);
    ~TMainViews() override;

    // What the views ask of the rest; each may stay empty.
    std::function<bool()> ReadingRuns;                                // cafe edits are refused meanwhile
    std::function<bool(int cafeIndex, int boardIndex)> ReadBoardArticles;
    std::function<void(const std::string &cafeCode, const std::string &text)> WriteMemo;
    std::function<bool()> MemoPostable;                                // empty: whenever WriteMemo is set
    std::function<void(const std::string &url)> OpenPage;              // default: OpenInExplorer
    std::function<bool(QWidget *button, const std::string &file, const std::string &title)> EditWords;
    std::function<bool()> EditBoards;
    std::function<void()> ShowInfoSms;                                 // ChkSMS while AlarmInfo is off
    std::function<void()> BoardSelectionChanged;                       // after the board editor's OK
    std::function<void()> BoardsRemoved;                               // boards went with a deleted cafe
    const dt::Clock *Clock = nullptr;                                  // none: the machine's
    std::string DocumentsFolder;                                       // where memos are saved

    // The first article / notification of the last evaluation (indices; -1 none), shown once.
    int *FirstArticleShown = nullptr;
    int *FirstAlimiShown = nullptr;

    void RefreshCafeGrid();
    void RefreshArticleGrid();
    void RefreshAlertGrid();
    void FitGridColumns();
    // The article and notification grids follow the panel's size, then FitGridColumns.
    void FitToPanel();
    // The cafe list after a reading ("전체" and the cafes), keeping the selected cafe.
    void FillCafeList();
    void CbCafeListChange();
    void CbBoardChange();
    // The lists changed under the views.
    void ArticlesFreed();
    void BoardsFreed();
    void ReadingShown();
    void BoardArticlesRead(int boardIndex);
    // True when a cafe edit may go on; else says why.
    bool MayEditCafes();
    void DeleteCafeAt(std::size_t index, bool refresh);
    void WriteMemoNow();
    void MemoWritten();
    void LoadMemoFile();
    // Whether BtnWrite may be pressed now: a memo, no post under way, somewhere to post it.
    bool MemoWritable() const;

    const std::vector<const TArticleRec *> &ShownArticles() const { return shown_; }

private:
    void createControls();
    void cafeCellEdited(int col, int row);
    void cafeTitleClick(int col, int row);
    void cafeSelect(int col, int row, bool &canSelect);
    void askDeleteRow(std::string cafeCode);
    void deleteChecked();
    void setAllCafeChecks(bool on);
    void articleTitleClick(int col);
    void alertTitleClick(int col);
    void openEditor(QLineEdit *edit);
    void updateWriteButton();
    double now() const;
    int cafeIndexOf(const std::string &code) const;

    TAppState &state_;
    MainViewControls c_;
    THyperGrid *HygCafe = nullptr, *HygArticle = nullptr, *HygNew = nullptr;
    QPushButton *BtnCafeAdd = nullptr, *BtnCafeDel = nullptr;
    QPushButton *BtnInclude = nullptr, *BtnExclude = nullptr, *BtnWriter = nullptr, *BtnBoard = nullptr,
                *BtnFile = nullptr;
    QCheckBox *ChkCafe = nullptr;
    QComboBox *CbCafeList = nullptr, *CbBoard = nullptr;
    QPlainTextEdit *Mm1Line = nullptr;
    std::vector<const TArticleRec *> shown_;
    GridSort cafeSort_, articleSort_, alertSort_;
    bool filling_ = false;
    bool memoBusy_ = false;
    bool editorOpen_ = false;
};
