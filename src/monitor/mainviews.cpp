/*
 * Keeps the grids, combo boxes, condition edits and memo field of the main window in step with the
 * lists in state_.Data.Daum. The plain rules at the top change, filter or sort those lists without
 * touching a widget; TMainViews calls them from grid events and then rewrites the grid concerned.
 * Choosing a cafe runs CbCafeListChange, CbBoardChange and RefreshArticleGrid in that order. The
 * article grid draws from shown_, raw pointers into ArticleList, so shown_ has to be emptied
 * before anything reads it once records are gone. While filling_ is set, the cafe grid's events
 * are ignored because the code itself is writing the cells.
 */
#include "monitor/mainviews.h"

#include "controls/HyperGrid.h"
#include "core/messageids.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "monitor/board.h"
#include "monitor/word.h"
#include "online/apiops.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr unsigned TitleColour = 15921906;
const QColor FocusColour = TColorToQColor(0x8FFEDF);

// Three-way comparison for values without a compare function: negative puts the first value before
// the second, and dir -1 swaps the two. With less true, dir 1 gives -1 and dir -1 gives 1.
int direction(bool less, bool greater, int dir) { return less ? -dir : (greater ? dir : 0); }

int compareNoCase(std::string_view a, std::string_view b) { return CompareText(a, b); }

// What follows the first "=", so "abc=News=1" gives "News=1"; a line without "=" gives an empty
// text. MemoCafeCode takes the other half.
std::string valuePart(std::string_view line)
{
    const auto eq = line.find('=');
    return std::string(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
}

QImage png(const char *name)
{
    QImage image;
    LoadResourcePng(name, image);
    return image;
}

// A QRect's center() lies half a pixel low for even sizes, and the added point makes up for it: in
// a cell 30 wide at 0, a picture 16 wide starts at 14 - 8 + 1 = 7, leaving 7 on both sides. A
// picture that didn't load is skipped.
void drawCentred(QPainter &p, const QRect &rect, const QImage &image)
{
    if (!image.isNull())
        p.drawImage(rect.center() - QPoint(image.width() / 2, image.height() / 2) + QPoint(1, 1), image);
}

void colourOnFocus(QWidget *w, bool focused)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, focused ? FocusColour : QColor(Qt::white));
    w->setPalette(pal);
}

} // namespace

// ---- plain rules ----

void DeleteCafe(TDaumLists &lists, std::size_t index)
{
    if (index >= lists.CafeList.size())
        return;
    // Articles, boards, selections and memo lines refer to a cafe by its code alone, so they are
    // removed by code, and the cafe itself by index. The code is copied because records are erased
    // while it is still being compared.
    const std::string code = lists.CafeList[index]->CafeCode.str();
    // Another cafe with the same code keeps what is filed under it.
    const bool codeShared = std::count_if(lists.CafeList.begin(), lists.CafeList.end(),
                                          [&](const auto &c) { return c->CafeCode == code; }) > 1;
    if (!codeShared) {
        const auto ofCafe = [&](const auto &r) { return r->CafeCode == code; };
        std::erase_if(lists.ArticleList, ofCafe);
        std::erase_if(lists.BoardList, ofCafe);
        // An entry without a cafe code stays, even when the deleted cafe has no code either.
        std::erase_if(lists.SelectionList, [&](const auto &e) { return !e->CafeCode.empty() && e->CafeCode == code; });
        std::erase_if(lists.MemoBoardList, [&](const std::string &line) { return MemoCafeCode(line) == code; });
    }
    lists.CafeList.erase(lists.CafeList.begin() + std::ptrdiff_t(index));
}

void SortCafes(TDaumLists &lists, int column, int dir)
{
    // The sort is stable, so cafes that compare equal keep their order: sorting by name and then
    // by favourite leaves the names sorted within both groups. With dir 1 the favourites come
    // last, since false is less than true. Other columns change nothing.
    auto &list = lists.CafeList;
    if (column == 1)
        std::stable_sort(list.begin(), list.end(), [dir](const auto &a, const auto &b) {
            return direction(a->Favorite < b->Favorite, a->Favorite > b->Favorite, dir) < 0;
        });
    else if (column == 2)
        std::stable_sort(list.begin(), list.end(), [dir](const auto &a, const auto &b) {
            return compareNoCase(a->Name.str(), b->Name.str()) * dir < 0;
        });
}

CafeEdit EditCafeCell(TDaumLists &lists, int row, int column, std::string_view typed)
{
    // A blank entry is refused, so a name or an id can be replaced but not cleared. Rows count
    // from 1 because row 0 holds the titles; row 3 is CafeList[2].
    const std::string textValue(TrimBlanks(typed));
    if (textValue.empty() || row < 1 || (column != 2 && column != 3))
        return CafeEdit::None;
    bool added = false;
    // A row below the last cafe creates a record at the end of the list, however far down the row
    // lies.
    if (row > static_cast<int>(lists.CafeList.size())) {
        lists.CafeList.push_back(std::make_unique<TCafeRec>());
        added = true;
    }
    TCafeRec &cafe = added ? *lists.CafeList.back() : *lists.CafeList[std::size_t(row - 1)];
    if (column == 2)
        cafe.Name = textValue;
    else
        cafe.CafeCode = textValue;
    // When the id is typed before the name, the new cafe gets a default name so that its row isn't
    // nameless.
    if (added && cafe.Name.empty())
        cafe.Name = NewCafeName;
    return added ? CafeEdit::Added : CafeEdit::Changed;
}

std::string CafeDeleteQuestion(const std::vector<std::string> &names)
{
    // A single cafe is asked about by name, several by their number; without names there is no
    // question to ask and the text is empty.
    if (names.empty())
        return {};
    if (names.size() == 1)
        return "'" + names.front() + "' 카페를 삭제하시겠습니까?";
    return "'카페 " + std::to_string(names.size()) + "개'를 삭제하시겠습니까?";
}

std::vector<const TArticleRec *> FilterArticles(const TDaumLists &lists, std::string_view cafeCode,
                                                std::string_view boardId)
{
    // An empty code or board id means no limit on that field. The result points into ArticleList
    // and owns nothing, so it is good only until one of its articles is removed.
    std::vector<const TArticleRec *> shown;
    for (const auto &a : lists.ArticleList) {
        if (!cafeCode.empty() && a->CafeCode.str() != cafeCode)
            continue;
        if (!boardId.empty() && a->BoardId.str() != boardId)
            continue;
        // Only articles of boards the cafe has now.
        if (!cafeCode.empty() && !LookupBoard(lists, a->CafeCode.str(), a->BoardId.str()))
            continue;
        shown.push_back(a.get());
    }
    return shown;
}

void SortArticles(const TDaumLists &lists, std::vector<const TArticleRec *> &shown, int column, int dir)
{
    // Only the pointers are moved; ArticleList keeps its order. The records hold codes and not
    // names, so the cafe and board columns look the names up for each comparison, to sort by what
    // the grid shows.
    const auto cafeName = [&](const TArticleRec *a) {
        std::string name;
        LookupCafe(lists, a->CafeCode.str(), &name);
        return name;
    };
    const auto boardName = [&](const TArticleRec *a) {
        std::string name;
        LookupBoard(lists, a->CafeCode.str(), a->BoardId.str(), &name);
        return name;
    };
    const auto cmp = [&](const TArticleRec *a, const TArticleRec *b) -> int {
        // Each case compares in ascending order and leaves dir to the sort call. An unknown column
        // makes all articles equal, and the stable sort then leaves them as they were.
        switch (column) {
        case 0: return direction(a->Detected < b->Detected, a->Detected > b->Detected, 1);
        case 1: return compareNoCase(cafeName(a), cafeName(b));
        case 2: return compareNoCase(boardName(a), boardName(b));
        case 3: return compareNoCase(a->Title.str(), b->Title.str());
        case 4: return direction(a->CommentCount < b->CommentCount, a->CommentCount > b->CommentCount, 1);
        case 5: return direction(a->ViewCount < b->ViewCount, a->ViewCount > b->ViewCount, 1);
        case 6: return compareNoCase(a->Writer.str(), b->Writer.str());
        case 7: return direction(a->RegTime < b->RegTime, a->RegTime > b->RegTime, 1);
        }
        return 0;
    };
    // Multiplying by dir reverses the order but still gives false for equal articles, which
    // std::stable_sort requires; negating the result of the comparison would not.
    std::stable_sort(shown.begin(), shown.end(), [&](auto *a, auto *b) { return cmp(a, b) * dir < 0; });
}

void SortAlimis(RecordList<TAlimiRec> &alimis, int column, int dir)
{
    // Unlike SortArticles this moves the records themselves, so an index into the list noted
    // earlier no longer names the same notification.
    std::stable_sort(alimis.begin(), alimis.end(), [&](const auto &a, const auto &b) {
        // Board notifications first when ascending.
        const int c = column == 0 ? direction(a->IsBoardAlert > b->IsBoardAlert, a->IsBoardAlert < b->IsBoardAlert, 1)
                                  : compareNoCase(a->Text.str(), b->Text.str());
        return c * dir < 0;
    });
}

std::string ArticleTimeText(double regTime, double now)
{
    // Whole days are compared, not a span of 24 hours: an article from 23:50 shows its date ten
    // minutes later. One from 5 March 2024 reads "24.03.05" from the next day on, and "09:07" on
    // the day itself. A time later than now counts as today.
    const dt::Civil c = dt::decode(regTime);
    char buf[16];
    if (dt::dayNumber(regTime) < dt::dayNumber(now))
        std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", c.year % 100, c.month, c.day);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
    return buf;
}

std::string GroupedNumber(long long n)
{
    // The sign is taken off first so that it isn't grouped as a digit. Commas go in from the
    // right, which keeps the positions further left valid: 1234567 becomes "1234,567" and then
    // "1,234,567". The loop stops before position 0, so 123 gets no leading comma.
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ",");
    return n < 0 ? "-" + digits : digits;
}

std::string CafePageUrl(std::string_view host, std::string_view cafeCode, std::string_view boardId, long long articleId)
{
    // Slashes at the end of the host are dropped so that none is doubled: "host/", "abc", "B1" and
    // 12 give "host/abc/B1/12". An article number counts only together with a board, and 0 or less
    // leaves it out.
    std::string url(host);
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/" + EncodePathSegment(cafeCode);
    if (!boardId.empty()) {
        url += "/" + EncodePathSegment(boardId);
        if (articleId > 0) url += "/" + std::to_string(articleId);
    }
    return url;
}

std::string MemoTitle(std::string_view textValue)
{
    // Trimmed twice: first so that leading blanks don't use up the length, then because the cut
    // can leave a blank at the end.
    return std::string(TrimBlanks(text::cutCp949(TrimBlanks(textValue), 10)));
}

std::string MemoFileName(const std::string &folder, const std::string &title,
                         const std::function<bool(const std::string &)> &exists)
{
    // The listed characters become underscores here; anything else a file name can't hold is left
    // to sanitizeFileName.
    std::string safe;
    for (char ch : title)
        safe += std::string_view(":*?\"<>|").find(ch) != std::string_view::npos ? '_' : ch;
    safe = std::string(TrimBlanks(safe));
    safe = safe.empty() ? std::string("메모") : paths::sanitizeFileName(safe);
    // A title that comes down to a lone underscore says nothing, so it gets the same default name
    // as an empty one.
    if (safe == "_") safe = "메모";
    std::string name = folder + "/" + safe + ".txt";
    // The first free name wins: "a.txt", then "a1.txt", then "a2.txt". The loop ends only when
    // exists returns false, so a callback given here must do so at some point.
    for (int n = 1; exists(name); ++n)
        name = folder + "/" + safe + std::to_string(n) + ".txt";
    return name;
}

std::string MemoCafeCode(std::string_view line)
{
    // What stands before the first "=", or the whole line without one: "abc=News" gives "abc".
    // DeleteCafe compares this with the cafe's code, and WriteMemoNow posts to it.
    const auto eq = line.find('=');
    return std::string(eq == std::string_view::npos ? line : line.substr(0, eq));
}

QString MemoTextOfFile(const QString &textValue)
{
    // The limit counts code points, not UTF-16 units, so a character stored as two units counts
    // once and is never cut in half.
    const auto codePoints = textValue.toUcs4();
    if (codePoints.size() <= MemoMaxChars)
        return textValue;
    return QString::fromUcs4(codePoints.constData(), MemoMaxChars);
}

int GridSort::Take(int column)
{
    if (column < 0 || column >= int(Direction.size()))
        return 1;
    // Each column remembers its own direction. The stored one is returned and its opposite kept
    // for the next click: a stored 1 gives 1 now and -1 next time. A column out of range gets 1
    // and changes nothing.
    Column = column;
    const int d = Direction[std::size_t(column)];
    Direction[std::size_t(column)] = -d;
    return d;
}

// ---- the views ----

namespace {

// Colours a condition edit or combo box while it has the focus; a condition edit also opens its
// editor, but only when the user moved there (Tab or a click): Qt gives the focus back when the
// editor closes, and that must not open it again.
class FocusWatch : public QObject {
public:
    // An empty function leaves only the colouring, which is how the combo boxes use this class.
    FocusWatch(QObject *parent, std::function<void(QWidget *)> entered)
        : QObject(parent), entered_(std::move(entered)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && event->type() == QEvent::FocusIn) {
            colourOnFocus(w, true);
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (entered_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                             reason == Qt::MouseFocusReason)) {
                // The editor opens from the event loop, after the focus change is finished,
                // because a modal window started inside the filter would hold that change up. The
                // QPointer turns null if the widget is destroyed in the meantime.
                QPointer<QWidget> target(w);
                QTimer::singleShot(0, this, [this, target] {
                    // Not over another modal window: that one has the user now.
                    if (target && !QApplication::activeModalWidget()) entered_(target);
                });
            }
        } else if (w && event->type() == QEvent::FocusOut) {
            colourOnFocus(w, false);
        }
        // The event is only watched: returning true would keep the widget from handling its own
        // focus.
        return false;
    }

private:
    std::function<void(QWidget *)> entered_;
};

// The mark of a checked cafe, kept in the object slot of its cell in column 0. It is only tested
// against null and must never be dereferenced.
void *const Checked = reinterpret_cast<void *>(1);

// The sort hint over the titles of a grid, and a hand over the cells that open something.
class SortHintWatch : public QObject {
public:
    SortHintWatch(THyperGrid *grid, std::uint32_t columns, std::function<bool(int, int)> hand)
        : QObject(grid), grid_(grid), columns_(columns), hand_(std::move(hand))
    {
        // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not
        // on the grid.
        grid->viewport()->installEventFilter(this);
        // Without tracking, moves are reported only while a button is held, and the hint would not
        // follow the pointer.
        grid->viewport()->setMouseTracking(true);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            // The event's position is relative to the viewport, while the hint and MouseToCell are
            // given grid coordinates.
            const QPoint at = grid_->viewport()->mapTo(grid_, static_cast<QMouseEvent *>(event)->position().toPoint());
            ShowSortHint(grid_, at.x(), at.y(), columns_);
            if (hand_) {
                // Both start at -1, so hand_ has to accept a position outside the cells.
                int col = -1, row = -1;
                grid_->MouseToCell(at.x(), at.y(), col, row);
                grid_->viewport()->setCursor(hand_(col, row) ? Qt::PointingHandCursor : Qt::ArrowCursor);
            }
        }
        return false;
    }

private:
    THyperGrid *grid_;
    std::uint32_t columns_;
    std::function<bool(int, int)> hand_;
};

} // namespace

TMainViews::TMainViews(TAppState &state, const MainViewControls &controls, QObject *parent)
    : QObject(parent), state_(state), c_(controls)
{
    // The order matters: the refreshes write into controls made here, and CbCafeListChange reads
    // the combo box that FillCafeList fills. No callbacks are passed in, so whatever runs here
    // must manage without them.
    createControls();
    RefreshCafeGrid();
    FillCafeList();
    CbCafeListChange();
    RefreshAlertGrid();
}

TMainViews::~TMainViews() = default;

double TMainViews::now() const { return Clock ? Clock->now() : dt::now(); }

int TMainViews::cafeIndexOf(const std::string &code) const
{
    // With duplicate codes the first cafe is found; -1 means none. DeleteCafeAt uses this to see
    // whether a code is still in use.
    const auto &list = state_.Data.Daum.CafeList;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->CafeCode == code) return int(i);
    return -1;
}

void TMainViews::createControls()
{
    // Widgets are placed at fixed coordinates; those that came in through c_ or already sit on the
    // panel are moved into place, the others are made here. The event handlers follow once their
    // grids exist.
    QWidget *panel = c_.Panel;
    auto button = [](QWidget *parent, const char *name, const char *caption, int x, int y, int w) {
        auto *b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, w, 24);
        return b;
    };
    auto label = [](QWidget *parent, const char *caption, int x, int y, int w) {
        auto *l = new QLabel(QString::fromUtf8(caption), parent);
        l->setGeometry(x, y, w, 22);
        return l;
    };
    // Row 0 carries the titles and one empty row stays below it, which is why the refreshes never
    // go under 2 rows.
    auto grid = [panel](const char *name, int cols, const std::vector<const char *> &titles) {
        auto *g = new THyperGrid(panel);
        g->setObjectName(QString::fromLatin1(name));
        g->SetColCount(cols);
        g->SetRowCount(2);
        g->SetDefaultRowHeight(22);
        for (int i = 0; i < int(titles.size()); ++i) g->SetCells(i, 0, titles[std::size_t(i)]);
        g->setMouseTracking(true);
        return g;
    };

    // Cafes.
    label(panel, "감시 카페", 8, 4, 120);
    HygCafe = grid("HygCafe", 5, {"", "", "까페", "카페아이디", "삭제"});
    HygCafe->setGeometry(8, 26, 392, 214);
    // Column 0 is fixed, so a click on a check mark arrives at OnFixedCellClick, like a click on a
    // title.
    HygCafe->SetFixedCols(1);
    HygCafe->SetEditing(true);
    // Columns 1 and 4 work as buttons: cafeSelect opens the page for one and asks about deletion
    // for the other, so neither may open a cell editor.
    HygCafe->SetColReadOnly(1, true);
    HygCafe->SetColReadOnly(4, true);
    const int widths[] = {29, 29, 222, 70, 29};
    for (int i = 0; i < 5; ++i) HygCafe->SetColWidths(i, widths[i]);
    // A child of the grid laid over its top left title cell, to check or clear all cafes at once.
    ChkCafe = new QCheckBox(HygCafe);
    ChkCafe->setObjectName(QStringLiteral("ChkCafe"));
    ChkCafe->setGeometry(8, 4, 16, 16);
    BtnCafeAdd = button(panel, "BtnCafeAdd", "추가", 254, 244, 70);
    BtnCafeDel = button(panel, "BtnCafeDel", "삭제", 330, 244, 70);

    // Conditions.
    auto *gbx = new QGroupBox(QStringLiteral("감지 조건"), panel);
    gbx->setObjectName(QStringLiteral("GbxSense"));
    gbx->setGeometry(8, 274, 392, 150);
    // Holds the address of the button member, so that the loop can store each new button in its
    // own field.
    struct Row { QLineEdit *edit; const char *caption; const char *name; QPushButton **button; };
    const Row rows[] = {{c_.EdInclude, "포함단어", "BtnInclude", &BtnInclude},
                        {c_.EdExclude, "제외단어", "BtnExclude", &BtnExclude},
                        {c_.EdWriter, "작성자", "BtnWriter", &BtnWriter},
                        {c_.EdBoard, "게시판", "BtnBoard", &BtnBoard}};
    auto *watch = new FocusWatch(this, [this](QWidget *w) { openEditor(qobject_cast<QLineEdit *>(w)); });
    // Each row takes 26 pixels: the edits stand at 20, 46, 72 and 98, and y ends at 124, where the
    // check boxes and the apply button go.
    int y = 20;
    for (const Row &r : rows) {
        label(gbx, r.caption, 10, y, 60);
        if (r.edit) {
            // Changing the parent hides a widget, hence the show() below.
            r.edit->setParent(gbx);
            r.edit->setGeometry(72, y, 250, 22);
            r.edit->setReadOnly(true); // the editors change the lists; nobody types here
            r.edit->installEventFilter(watch);
            r.edit->show();
        }
        *r.button = button(gbx, r.name, "설정", 328, y - 1, 54);
        y += 26;
    }
    int x = 72;
    for (QWidget *w : {static_cast<QWidget *>(panel->findChild<QCheckBox *>(QStringLiteral("ChkPopup"))),
                       static_cast<QWidget *>(panel->findChild<QCheckBox *>(QStringLiteral("ChkSound"))),
                       static_cast<QWidget *>(c_.ChkSMS)}) {
        // A missing check box is skipped before x moves on, so it leaves no gap.
        if (!w) continue;
        w->setParent(gbx);
        w->move(x, y + 2);
        w->show();
        x += 70;
    }
    if (auto *apply = panel->findChild<QPushButton *>(QStringLiteral("BtnApply"))) {
        apply->setParent(gbx);
        apply->setGeometry(328, y, 54, 24);
        apply->show();
    }

    // Memo.
    label(panel, "한줄 메모", 8, 430, 70);
    if (c_.CbCafe) c_.CbCafe->setGeometry(80, 430, 200, 24);
    BtnFile = button(panel, "BtnFile", "파일", 286, 430, 54);
    if (c_.BtnWrite) c_.BtnWrite->setGeometry(346, 430, 54, 24);
    Mm1Line = new QPlainTextEdit(panel);
    Mm1Line->setObjectName(QStringLiteral("Mm1Line"));
    Mm1Line->setGeometry(8, 458, 392, 48);

    // Articles and notifications.
    label(panel, "까페", 410, 4, 30);
    CbCafeList = new QComboBox(panel);
    CbCafeList->setObjectName(QStringLiteral("CbCafeList"));
    CbCafeList->setGeometry(442, 2, 200, 24);
    label(panel, "게시판", 652, 4, 40);
    CbBoard = new QComboBox(panel);
    CbBoard->setObjectName(QStringLiteral("CbBoard"));
    CbBoard->setGeometry(694, 2, 200, 24);
    HygArticle = grid("HygArticle", 8, {"감지", "까페", "게시판", "제목", "댓글", "조회", "작성자", "작성시각"});
    HygArticle->SetFixedCols(0);
    HygArticle->SetRowSelect(true);
    // Starting at 410 and 418 narrower than the panel, the grid ends 8 pixels before the right
    // edge. FitToPanel repeats these sums and has to change with them.
    HygArticle->setGeometry(410, 30, panel->width() - 418, 290);
    // The title column starts at 0 because FitGridColumns gives it whatever width is left over.
    const int articleWidths[] = {36, 70, 70, 0, 40, 50, 52, 66}; // all but the title: 384
    for (int i = 0; i < 8; ++i) HygArticle->SetColWidths(i, articleWidths[i]);
    HygArticle->SetColAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    HygArticle->SetColAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    label(panel, "알림", 410, 326, 60);
    HygNew = grid("HygNew", 2, {"종류", "내용"});
    HygNew->SetFixedCols(0);
    HygNew->SetRowSelect(true);
    HygNew->setGeometry(410, 348, panel->width() - 418, panel->height() - 356);
    HygNew->SetColWidths(0, 64);

    auto *comboWatch = new FocusWatch(this, {});
    for (QWidget *w : {static_cast<QWidget *>(CbCafeList), static_cast<QWidget *>(CbBoard),
                       static_cast<QWidget *>(c_.CbCafe)})
        if (w) w->installEventFilter(comboWatch);

    // Cafe grid events.
    const QImage check = png("IMAGE_CHECK"), checkClick = png("IMAGE_CHECKCLICK"), favourite = png("IMAGE_FAVORITE"),
                 unselect = png("IMAGE_UNSELECT"), close = png("IMAGE_CLOSE_ON"), select = png("IMAGE_SELECT"),
                 reply = png("IMAGE_REPLY"), grade = png("IMAGE_GRADE");
    // The pictures are captured by value since the handler outlives this method; QImage shares its
    // data, so the copies are cheap. True tells the grid that the cell has been painted here,
    // false leaves it to the grid.
    HygCafe->OnDrawCell = [=, this](QPainter &p, int col, int row, const QRect &rect, bool selected) {
        const auto &list = state_.Data.Daum.CafeList;
        const bool hasCafe = row >= 1 && row <= int(list.size());
        if (col == 1) {
            p.fillRect(rect, row == 0 ? TColorToQColor(TitleColour)
                                      : (selected ? HygCafe->palette().highlight().color()
                                                  : HygCafe->palette().base().color()));
            if (row == 0) drawCentred(p, rect, favourite);
            else if (hasCafe) drawCentred(p, rect, list[std::size_t(row - 1)]->Favorite ? favourite : unselect);
            return true;
        }
        if (row == 0 || !hasCafe) return false;
        if (col == 0) {
            // Any object in column 0 means checked; setAllCafeChecks and cafeTitleClick put it
            // there.
            drawCentred(p, rect, HygCafe->Objects(0, row) ? checkClick : check);
            return true;
        }
        if (col == 4) {
            p.fillRect(rect, HygCafe->palette().base().color());
            drawCentred(p, rect, close);
            return true;
        }
        return false;
    };
    HygCafe->OnSelectCell = [this](int col, int row, bool &canSelect) { cafeSelect(col, row, canSelect); };
    HygCafe->OnFixedCellClick = [this](int col, int row) { cafeTitleClick(col, row); };
    HygCafe->OnCellEdited = [this](int col, int row) { cafeCellEdited(col, row); };
    // The Qt signal counts rows without the title row, so tableRow is the list index itself, while
    // the grid's own events need row - 1.
    connect(HygCafe, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int) {
        const auto &list = state_.Data.Daum.CafeList;
        if (tableRow >= 0 && tableRow < int(list.size()) && !list[std::size_t(tableRow)]->CafeCode.empty() && OpenPage)
            OpenPage(CafePageUrl(state_.Data.HostUrl("DaumCafe"), list[std::size_t(tableRow)]->CafeCode.str()));
    });
    connect(ChkCafe, &QCheckBox::clicked, this, [this](bool on) { setAllCafeChecks(on); });
    connect(BtnCafeAdd, &QPushButton::clicked, this, [this] {
        if (!MayEditCafes()) return;
        // Closing the cell editor first puts the typed text into the cell; the next line then
        // stores it, so that adding a row doesn't lose it. Storing the same text twice does no
        // harm.
        if (HygCafe->EditorMode()) HygCafe->SetEditorMode(false);
        if (HygCafe->Col() >= 2 && HygCafe->Row() >= 1) cafeCellEdited(HygCafe->Col(), HygCafe->Row());
        // The new row exists only in the grid. A record is made by EditCafeCell once something is
        // typed there.
        AppendGridRow(HygCafe, 2);
    });
    connect(BtnCafeDel, &QPushButton::clicked, this, [this] { deleteChecked(); });

    // Articles.
    HygArticle->OnDrawCell = [=, this](QPainter &p, int col, int row, const QRect &rect, bool selected) {
        // Guarded by the size of shown_, because the grid keeps one empty row when no article is
        // shown.
        if (col != 0 || row < 1 || row > int(shown_.size())) return false;
        p.fillRect(rect, selected ? HygArticle->palette().highlight().color() : HygArticle->palette().base().color());
        drawCentred(p, rect, shown_[std::size_t(row - 1)]->Detected ? select : unselect);
        return true;
    };
    HygArticle->OnFixedCellClick = [this](int col, int row) {
        if (row == 0) articleTitleClick(col);
    };
    connect(HygArticle, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int) {
        if (tableRow < 0 || tableRow >= int(shown_.size()) || !OpenPage) return;
        const TArticleRec *a = shown_[std::size_t(tableRow)];
        if (a->ArticleId > 0)
            OpenPage(CafePageUrl(state_.Data.HostUrl("DaumCafe"), a->CafeCode.str(), a->BoardId.str(), a->ArticleId));
    });
    // activated is sent only for a choice made by the user. Code that calls setCurrentIndex or
    // refills a combo box must therefore call the change method itself, as this class does.
    connect(CbCafeList, qOverload<int>(&QComboBox::activated), this, [this](int) { CbCafeListChange(); });
    connect(CbBoard, qOverload<int>(&QComboBox::activated), this, [this](int) { CbBoardChange(); });

    // Notifications.
    HygNew->OnDrawCell = [=, this](QPainter &p, int col, int row, const QRect &rect, bool selected) {
        const auto &alimis = state_.Data.Daum.AlimiList;
        if (col != 0 || row < 1 || row > int(alimis.size())) return false;
        const TAlimiRec &a = *alimis[std::size_t(row - 1)];
        p.fillRect(rect, selected ? HygNew->palette().highlight().color() : HygNew->palette().base().color());
        // The picture and its label share an area of 44 x 19 centred in the cell; in the 64 pixel
        // column it starts 10 from the left. The label begins 22 further on and may run to the
        // cell's right edge.
        const QRect area(rect.left() + (rect.width() - 44) / 2, rect.top() + (rect.height() - 19) / 2, 44, 19);
        const QImage &picture = a.IsBoardAlert ? reply : grade;
        if (!picture.isNull()) p.drawImage(area.topLeft() + QPoint(a.IsBoardAlert ? 0 : 2, a.IsBoardAlert ? 0 : 1), picture);
        p.setPen(selected ? HygNew->palette().highlightedText().color() : HygNew->palette().text().color());
        p.drawText(QRect(area.left() + 22, area.top() + 1, rect.right() - area.left() - 22, area.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(a.TypeLabel.str()));
        return true;
    };
    HygNew->OnFixedCellClick = [this](int col, int row) {
        if (row == 0) alertTitleClick(col);
    };
    connect(HygNew, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int) {
        const auto &alimis = state_.Data.Daum.AlimiList;
        if (tableRow < 0 || tableRow >= int(alimis.size()) || !OpenPage) return;
        const TAlimiRec &a = *alimis[std::size_t(tableRow)];
        // A notification without an article passes 0, and CafePageUrl then stops at the board's
        // page.
        OpenPage(CafePageUrl(state_.Data.HostUrl("DaumCafe"), a.CafeCode.str(), a.BoardId.str(),
                             a.ArticleId >= 1 ? a.ArticleId : 0));
    });
    // The watchers belong to their grids and are deleted with them, so no pointer is kept. The
    // columns listed are those whose titles sort.
    new SortHintWatch(HygCafe, ColumnSet({1, 2}), [this](int col, int row) {
        return (col == 1 || col == 2) && row >= 1 && row <= int(state_.Data.Daum.CafeList.size());
    });
    new SortHintWatch(HygArticle, ColumnSet({0, 1, 2, 3, 4, 5, 6, 7}), {});
    new SortHintWatch(HygNew, ColumnSet({0, 1}), {});

    // Conditions.
    for (QPushButton *b : {BtnInclude, BtnExclude, BtnWriter, BtnBoard})
        connect(b, &QPushButton::clicked, this, [this, b] {
            QLineEdit *edit = b == BtnInclude ? c_.EdInclude
                              : b == BtnExclude ? c_.EdExclude
                              : b == BtnWriter ? c_.EdWriter : c_.EdBoard;
            openEditor(edit);
        });
    if (c_.ChkSMS)
        connect(c_.ChkSMS, &QCheckBox::clicked, this, [this](bool on) {
            // The setting is stored at once, and the information about SMS appears only when the
            // box is switched on while AlarmInfo is off.
            state_.Data.Settings.SMS = on;
            if (on && !state_.Data.Settings.AlarmInfo && ShowInfoSms) ShowInfoSms();
        });
    // The names are string literals, so the pointer captured by the handler stays valid after the
    // loop.
    for (const char *name : {"ChkPopup", "ChkSound"})
        if (auto *chk = panel->findChild<QCheckBox *>(QString::fromLatin1(name)))
            connect(chk, &QCheckBox::clicked, this, [this, name](bool on) {
                (std::string_view(name) == "ChkPopup" ? state_.Data.Settings.Pop : state_.Data.Settings.Sound) = on;
            });

    // Memo.
    connect(Mm1Line, &QPlainTextEdit::textChanged, this, [this] {
        const QString textValue = Mm1Line->toPlainText();
        const QString cut = MemoTextOfFile(textValue);
        // Typing and pasting are cut to the memo's limit here. The blocker keeps setPlainText from
        // starting this handler again, and the cursor goes to the end because replacing the text
        // sends it to the start.
        if (cut != textValue) {
            const QSignalBlocker block(Mm1Line);
            Mm1Line->setPlainText(cut);
            Mm1Line->moveCursor(QTextCursor::End);
        }
        updateWriteButton();
    });
    connect(BtnFile, &QPushButton::clicked, this, [this] { LoadMemoFile(); });
    updateWriteButton();
}

// ---- refreshing ----

void TMainViews::RefreshCafeGrid()
{
    const auto &list = state_.Data.Daum.CafeList;
    // Set before the first cell is written: filling cells and moving the current cell can raise
    // the same events as the user, which would then be taken for edits or clicks.
    filling_ = true;
    // One row for the titles and one for each cafe, but at least 2: no cafes give 2 rows, three
    // give 4. The spare row is where a first cafe can be typed.
    HygCafe->SetRowCount(std::max(2, int(list.size()) + 1));
    for (int row = 1; row < HygCafe->RowCount(); ++row) {
        ClearGridRow(HygCafe, row);
        if (row <= int(list.size())) {
            HygCafe->SetCells(2, row, list[std::size_t(row - 1)]->Name.str());
            HygCafe->SetCells(3, row, list[std::size_t(row - 1)]->CafeCode.str());
        }
    }
    HygCafe->SetCurrentCell(2, 1);
    {
        const QSignalBlocker block(ChkCafe);
        ChkCafe->setChecked(false);
    }
    filling_ = false;
    BtnCafeDel->setEnabled(!list.empty());
    FitGridColumns();
    HygCafe->viewport()->update();
}

void TMainViews::RefreshArticleGrid()
{
    const TDaumLists &lists = state_.Data.Daum;
    // The grid follows shown_ alone, which must be filled or emptied before the call.
    HygArticle->SetRowCount(std::max(2, int(shown_.size()) + 1));
    // With nothing to show, row 1 remains and would keep the text of the article it held before.
    ClearGridRow(HygArticle, 1);
    // Read once, so that a refresh running over midnight treats all rows as of the same day.
    const double at = now();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const TArticleRec &a = *shown_[i];
        const int row = int(i) + 1;
        std::string cafe, board;
        LookupCafe(lists, a.CafeCode.str(), &cafe);
        LookupBoard(lists, a.CafeCode.str(), a.BoardId.str(), &board);
        HygArticle->SetCells(0, row, "");
        HygArticle->SetCells(1, row, cafe);
        HygArticle->SetCells(2, row, board);
        HygArticle->SetCells(3, row, a.Title.str());
        HygArticle->SetCells(4, row, GroupedNumber(a.CommentCount));
        HygArticle->SetCells(5, row, GroupedNumber(a.ViewCount));
        HygArticle->SetCells(6, row, a.Writer.str());
        HygArticle->SetCells(7, row, ArticleTimeText(a.RegTime, at));
    }
    HygArticle->SetCurrentCell(2, 1);
    // FirstArticleShown points to an index into ArticleList, with -1 for none. It is reset before
    // use, so that the grid jumps to the article once and later refreshes leave the position
    // alone.
    if (FirstArticleShown && *FirstArticleShown >= 0) {
        const int index = *FirstArticleShown;
        *FirstArticleShown = -1;
        if (index < int(lists.ArticleList.size())) {
            // The index can't serve as a row because shown_ may be filtered and sorted, so the
            // record is searched by its address. ArticleList[4] stands in row 3 when two of the
            // four articles before it are filtered out.
            const auto it = std::find(shown_.begin(), shown_.end(), lists.ArticleList[std::size_t(index)].get());
            if (it != shown_.end()) {
                const int row = int(it - shown_.begin()) + 1;
                HygArticle->ScrollRowIntoView(row);
                HygArticle->SetCurrentCell(2, row);
            }
        }
    }
    FitGridColumns();
    HygArticle->viewport()->update();
}

void TMainViews::RefreshAlertGrid()
{
    const auto &alimis = state_.Data.Daum.AlimiList;
    HygNew->SetRowCount(std::max(2, int(alimis.size()) + 1));
    ClearGridRow(HygNew, 1);
    for (std::size_t i = 0; i < alimis.size(); ++i) {
        HygNew->SetCells(0, int(i) + 1, "");
        HygNew->SetCells(1, int(i) + 1, alimis[i]->Text.str());
    }
    HygNew->SetCurrentCell(1, 1);
    // Works as for the articles, except that this grid shows the whole list in its own order, so
    // the row is simply index + 1.
    if (FirstAlimiShown && *FirstAlimiShown >= 0) {
        const int index = *FirstAlimiShown;
        *FirstAlimiShown = -1;
        if (index < int(alimis.size())) {
            HygNew->ScrollRowIntoView(index + 1);
            HygNew->SetCurrentCell(1, index + 1);
        }
    }
    FitGridColumns();
    HygNew->viewport()->update();
}

void TMainViews::FitGridColumns()
{
    SetGridColWidth(HygCafe, 5, 2, 222);
    // 389 is the 384 of the other columns plus 5 to spare: a grid 600 wide leaves 211 for the
    // title. The notifications below use 64 plus 3 in the same way.
    SetGridColWidth(HygArticle, 9, 3, HygArticle->width() - 389);
    SetGridColWidth(HygNew, 6, 1, HygNew->width() - 67);
}

void TMainViews::FitToPanel()
{
    // To be called when the panel changes size. A panel 1000 wide gives grids of 582 and a title
    // column of 193; the article grid keeps its height and the notifications take up the rest.
    const QWidget *panel = c_.Panel;
    HygArticle->resize(panel->width() - 418, HygArticle->height());
    HygNew->resize(panel->width() - 418, panel->height() - 356);
    FitGridColumns();
}

void TMainViews::FillCafeList()
{
    // The choice is remembered by code, since positions move when cafes are added, deleted or
    // sorted. Index 0 is the entry for all cafes and is remembered as empty.
    const std::string selected = CbCafeList->currentIndex() > 0 ? CbCafeList->currentData().toString().toStdString() : "";
    CbCafeList->clear();
    CbCafeList->addItem(QString::fromUtf8(AllItemsText), QString());
    for (const auto &cafe : state_.Data.Daum.CafeList) {
        // A cafe without a code is left out: its empty code would be read as the choice of all
        // cafes.
        if (cafe->CafeCode.empty()) continue;
        CbCafeList->addItem(QString::fromStdString(cafe->Name.str()), QString::fromStdString(cafe->CafeCode.str()));
    }
    // findData gives -1 when the chosen cafe is gone, and the choice then falls back to all cafes.
    // The caller still has to run CbCafeListChange.
    const int at = selected.empty() ? 0 : CbCafeList->findData(QString::fromStdString(selected));
    CbCafeList->setCurrentIndex(std::max(0, at));
}

void TMainViews::CbCafeListChange()
{
    const bool cafeSelected = CbCafeList->currentIndex() > 0;
    const std::string code = cafeSelected ? CbCafeList->currentData().toString().toStdString() : "";
    // The boards are rebuilt for the chosen cafe and the choice returns to all boards, so a caller
    // that wants to keep the board must note it first, as ReadingShown does.
    CbBoard->clear();
    CbBoard->addItem(QString::fromUtf8(AllItemsText), QString());
    if (cafeSelected)
        for (const auto &board : state_.Data.Daum.BoardList)
            if (board->CafeCode == code)
                CbBoard->addItem(QString::fromStdString(board->Name.str()), QString::fromStdString(board->BoardId.str()));
    CbBoard->setCurrentIndex(0);
    CbBoard->setEnabled(cafeSelected);
    CbBoardChange();
}

void TMainViews::CbBoardChange()
{
    TDaumLists &lists = state_.Data.Daum;
    // Emptied before anything else, because the articles it points to may be erased below.
    shown_.clear();
    const std::string code = CbCafeList->currentIndex() > 0 ? CbCafeList->currentData().toString().toStdString() : "";
    const std::string boardId = !code.empty() && CbBoard->currentIndex() > 0 ? CbBoard->currentData().toString().toStdString() : "";
    if (!boardId.empty()) {
        int boardIndex = -1;
        for (std::size_t i = 0; i < lists.BoardList.size(); ++i)
            if (lists.BoardList[i]->CafeCode == code && lists.BoardList[i]->BoardId == boardId) boardIndex = int(i);
        const int cafeIndex = cafeIndexOf(code);
        // A board whose own list hasn't been read yet is read now, and BoardArticlesRead comes
        // back here afterwards. The reader has to set Loaded before that, or the same board would
        // be requested again.
        if (boardIndex >= 0 && cafeIndex >= 0 && !lists.BoardList[std::size_t(boardIndex)]->Loaded) {
            // The board's own list replaces what the recent articles gave of it.
            std::erase_if(lists.ArticleList, [&](const auto &a) { return a->CafeCode == code && a->BoardId == boardId; });
            // Erasing moves the articles behind the gap, so an index noted earlier may now name
            // another one.
            if (FirstArticleShown) *FirstArticleShown = -1;
            RefreshArticleGrid();
            if (ReadBoardArticles) ReadBoardArticles(cafeIndex, boardIndex);
            return;
        }
    }
    // Articles come in list order, so an earlier click on a title no longer counts after a new
    // choice.
    shown_ = FilterArticles(lists, code, boardId);
    RefreshArticleGrid();
}

void TMainViews::ArticlesFreed()
{
    // Empties the pointers without following them, so this may be called after the articles
    // themselves are gone. The refresh must come second because it reads shown_.
    shown_.clear();
    RefreshArticleGrid();
}

void TMainViews::BoardsFreed()
{
    shown_.clear();
    CbCafeListChange();
}

void TMainViews::ReadingShown()
{
    // Noted before CbCafeListChange resets the board combo box.
    const std::string board = CbBoard->currentIndex() > 0 ? CbBoard->currentData().toString().toStdString() : "";
    RefreshCafeGrid();
    FillCafeList();
    CbCafeListChange();
    if (!board.empty()) {
        const int at = CbBoard->findData(QString::fromStdString(board));
        if (at > 0) {
            // Setting the index doesn't send activated, so the articles are filtered by the call
            // that follows. A board that no longer exists leaves the view at all boards.
            CbBoard->setCurrentIndex(at);
            CbBoardChange();
        }
    }
    RefreshAlertGrid();
}

void TMainViews::BoardArticlesRead(int) { CbBoardChange(); }

// ---- cafe edits ----

bool TMainViews::MayEditCafes()
{
    // Without a ReadingRuns callback editing is always allowed. During a reading the lists have to
    // stay put: ReadBoardArticles was given indexes, and a deletion or a sort would shift them.
    // The message is shown here, so callers just return.
    if (ReadingRuns && ReadingRuns()) {
        MessageBox::show(ProgramTitle, CafeEditBusyText, MessageBox::Icon::Information, MessageBox::Buttons::Ok,
                         c_.Panel);
        return false;
    }
    return true;
}

void TMainViews::cafeCellEdited(int col, int row)
{
    // Cells written by the code itself are ignored, and only the name and id columns hold text to
    // store.
    if (filling_ || (col != 2 && col != 3)) return;
    if (!MayEditCafes()) {
        // The edit is refused but its text already stands in the cell, so the grid is filled again
        // from the list.
        RefreshCafeGrid();
        return;
    }
    const CafeEdit result = EditCafeCell(state_.Data.Daum, row, col, HygCafe->CellText(col, row));
    if (result == CafeEdit::Added) {
        RefreshCafeGrid();
        HygCafe->SetCurrentCell(col, row);
    } else if (result == CafeEdit::Changed) {
        const TCafeRec &cafe = *state_.Data.Daum.CafeList[std::size_t(row - 1)];
        // Both cells are written back so that they show the trimmed text. Only this row is
        // touched, which keeps the check marks and the position; filling_ keeps the writing from
        // being taken for another edit.
        filling_ = true;
        HygCafe->SetCells(2, row, cafe.Name.str());
        HygCafe->SetCells(3, row, cafe.CafeCode.str());
        filling_ = false;
    }
}

void TMainViews::cafeSelect(int col, int row, bool &canSelect)
{
    if (filling_) return;
    // Names are mostly Korean and ids are not, so the input method goes on for one column and off
    // for the other.
    if (col == 2) SetImeMode(true, HygCafe);
    if (col == 3) SetImeMode(false, HygCafe);
    const auto &list = state_.Data.Daum.CafeList;
    if (row < 1 || row > int(list.size())) return;
    const TCafeRec &cafe = *list[std::size_t(row - 1)];
    if (col == 1 && !cafe.CafeCode.empty()) {
        // Refusing the selection makes the cell act as a button. A favourite cell whose cafe has
        // no code is selected as usual, as there is no page to open.
        canSelect = false;
        if (OpenPage) OpenPage(CafePageUrl(state_.Data.HostUrl("DaumCafe"), cafe.CafeCode.str()));
    } else if (col == 4) {
        canSelect = false;
        // Asked once the grid is done selecting: the deletion rebuilds the grid.
        const TCafeRec *target = &cafe;
        // The record may be gone by the time this runs, so its address is only compared, never
        // followed, and the index is found afresh. If no cafe matches, nothing is asked.
        QTimer::singleShot(0, this, [this, target] {
            const auto &now = state_.Data.Daum.CafeList;
            for (std::size_t i = 0; i < now.size(); ++i)
                if (now[i].get() == target) {
                    askDeleteRow(now[i]->CafeCode.str() + "\n" + std::to_string(i));
                    return;
                }
        });
    }
}

void TMainViews::askDeleteRow(std::string which)
{
    // The text is the cafe's code, a line break and the index: "abc", a break and "2" give 2. The
    // caller has just found the index in the list, so it is used below without a range check.
    const std::size_t index = std::stoul(which.substr(which.find('\n') + 1));
    if (!MayEditCafes()) return;
    const std::string question = CafeDeleteQuestion({state_.Data.Daum.CafeList[index]->Name.str()});
    if (MessageBox::show(ProgramTitle, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel,
                         c_.Panel) == MessageBox::Button::Yes)
        DeleteCafeAt(index, true);
}

void TMainViews::DeleteCafeAt(std::size_t index, bool refresh)
{
    TDaumLists &lists = state_.Data.Daum;
    // An index past the end is ignored. With refresh false the cafe grid isn't rebuilt, so that
    // deleteChecked can remove several cafes and rebuild it once at the end.
    if (index >= lists.CafeList.size()) return;
    // Nothing shown may point into what goes.
    shown_.clear();
    if (FirstArticleShown) *FirstArticleShown = -1;
    // Copied now because the record is destroyed by the next call and the code is still needed for
    // the combo box.
    const std::string code = lists.CafeList[index]->CafeCode.str();
    ::DeleteCafe(lists, index);
    if (BoardsRemoved) BoardsRemoved();
    HygCafe->SetObjects(0, int(index) + 1, nullptr);
    // The entry goes only when no other cafe uses the code. Requiring an item above 0 protects the
    // entry for all cafes, which an empty code would match.
    if (cafeIndexOf(code) < 0) {
        const int item = CbCafeList->findData(QString::fromStdString(code));
        if (item > 0) CbCafeList->removeItem(item);
    }
    // WriteMemoNow uses the position in this box as an index into MemoBoardList, so the box is
    // rebuilt whenever lines may have gone. The choice is found again by its text, else the first
    // entry is taken, or -1 when the list is empty.
    if (c_.CbCafe) {
        const int was = c_.CbCafe->currentIndex();
        const QString wasText = c_.CbCafe->currentText();
        c_.CbCafe->clear();
        for (const auto &line : lists.MemoBoardList) c_.CbCafe->addItem(QString::fromStdString(valuePart(line)));
        const int again = c_.CbCafe->findText(wasText);
        c_.CbCafe->setCurrentIndex(was >= 0 && again >= 0 ? again : (c_.CbCafe->count() > 0 ? 0 : -1));
    }
    if (refresh) {
        RefreshCafeGrid();
        CbCafeList->setCurrentIndex(0);
    }
    // The board combo and the article grid follow at once, refreshed or not.
    CbCafeListChange();
}

void TMainViews::deleteChecked()
{
    auto &list = state_.Data.Daum.CafeList;
    // Rows and names are gathered before the question, so that it can give the name or the number.
    std::vector<std::size_t> rows;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (HygCafe->Objects(0, int(i) + 1)) {
            rows.push_back(i);
            names.push_back(list[i]->Name.str());
        }
    if (rows.empty()) {
        setAllCafeChecks(false);
        return;
    }
    // When a reading refuses the deletion, the marks stay and the user can try again later;
    // answering the question with anything but yes clears them.
    if (!MayEditCafes()) return;
    if (MessageBox::show(ProgramTitle, CafeDeleteQuestion(names), MessageBox::Icon::Question,
                         MessageBox::Buttons::YesNoCancel, c_.Panel) != MessageBox::Button::Yes) {
        setAllCafeChecks(false);
        return;
    }
    // From the bottom up, so that the indexes still to come stay right. With rows 1 and 3,
    // deleting 1 first would turn the old 4 into 3 and remove the wrong cafe.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) DeleteCafeAt(*it, false);
    RefreshCafeGrid();
    CbCafeList->setCurrentIndex(0);
    CbCafeListChange();
}

void TMainViews::setAllCafeChecks(bool on)
{
    const int n = int(state_.Data.Daum.CafeList.size());
    // Rows below the last cafe never get a mark, even when all are checked, because they have no
    // record to delete.
    for (int row = 1; row < HygCafe->RowCount(); ++row) HygCafe->SetObjects(0, row, on && row <= n ? Checked : nullptr);
    if (!on) {
        const QSignalBlocker block(ChkCafe);
        ChkCafe->setChecked(false);
    }
    HygCafe->viewport()->update();
}

void TMainViews::cafeTitleClick(int col, int row)
{
    const int n = int(state_.Data.Daum.CafeList.size());
    // Marks sit in the fixed column, so their clicks arrive here with the titles'. Clearing one
    // also clears the box for all, since not every cafe is checked any longer.
    if (col == 0 && row >= 1) {
        if (row > n) return;
        const bool on = !HygCafe->Objects(0, row);
        HygCafe->SetObjects(0, row, on ? Checked : nullptr);
        if (!on) {
            const QSignalBlocker block(ChkCafe);
            ChkCafe->setChecked(false);
        }
        HygCafe->viewport()->update();
        return;
    }
    if (row != 0 || (col != 1 && col != 2)) return;
    // Asked before Take, so a refused click doesn't use up a change of direction.
    if (!MayEditCafes()) return;
    // This sorts the list itself and not just the view, so the new order also shows in the cafe
    // combo box when it is next filled.
    SortCafes(state_.Data.Daum, col, cafeSort_.Take(col));
    RefreshCafeGrid();
}

void TMainViews::articleTitleClick(int col)
{
    if (col < 0 || col > 7) return;
    // Only shown_ is sorted, so this needs no leave from MayEditCafes.
    SortArticles(state_.Data.Daum, shown_, col, articleSort_.Take(col));
    RefreshArticleGrid();
}

void TMainViews::alertTitleClick(int col)
{
    if (col < 0 || col > 1) return;
    // Here the list itself is sorted, and the order lasts through later refreshes.
    SortAlimis(state_.Data.Daum.AlimiList, col, alertSort_.Take(col));
    RefreshAlertGrid();
}

// ---- conditions ----

void TMainViews::openEditor(QLineEdit *edit)
{
    // One editor at a time: its window runs an event loop of its own, in which a button or a focus
    // change could ask for another.
    if (!edit || editorOpen_) return;
    editorOpen_ = true;
    if (edit == c_.EdBoard) {
        // EditBoards and, further down, EditWords take the place of the built-in windows when they
        // are set.
        const bool ok = EditBoards ? EditBoards()
                                   : EditBoardSelection(c_.Panel->window(), state_.Data.Daum);
        if (ok && BoardSelectionChanged) BoardSelectionChanged();
    } else {
        const char *file = edit == c_.EdInclude ? IncludeWordFile : edit == c_.EdExclude ? ExcludeWordFile : WriterWordFile;
        const char *title = edit == c_.EdInclude ? "포함단어" : edit == c_.EdExclude ? "제외단어" : "작성자";
        QPushButton *button = edit == c_.EdInclude ? BtnInclude : edit == c_.EdExclude ? BtnExclude : BtnWriter;
        bool ok = false;
        if (EditWords) {
            ok = EditWords(button, file, title);
        } else {
            // The window opens just under the button, which is 24 high, and starts 177 to the left
            // of it.
            const QPoint at = button->mapToGlobal(QPoint(-177, 25));
            ok = EditWordList(c_.Panel->window(), at.x(), at.y(), QDir::current().absoluteFilePath(file).toStdString(),
                              title);
        }
        if (ok) {
            // The edit only mirrors the word file, so it is read back after a confirmed change. A
            // file that can't be read empties the edit; an exception leaving here would skip the
            // reset of editorOpen_, and no editor would open again.
            try {
                edit->setText(QString::fromStdString(ReadJoinedLines(file)));
            } catch (const std::exception &) {
                edit->clear();
            }
        }
    }
    editorOpen_ = false;
}

// ---- memo ----

bool TMainViews::MemoWritable() const
{
    // An unset MemoPostable counts as yes, but without WriteMemo there is nothing to post with. A
    // memo of blanks alone is as good as empty.
    return WriteMemo && (!MemoPostable || MemoPostable()) && !memoBusy_ && !TrimBlanks(Mm1Line->toPlainText().toStdString()).empty();
}

void TMainViews::updateWriteButton()
{
    if (c_.BtnWrite) c_.BtnWrite->setEnabled(MemoWritable());
}

void TMainViews::WriteMemoNow()
{
    // Checked again because this can be called without the button, whose state may be out of date.
    if (!WriteMemo || (MemoPostable && !MemoPostable())) return;
    const std::string textValue(TrimBlanks(Mm1Line->toPlainText().toStdString()));
    if (textValue.empty()) return;
    const int item = c_.CbCafe ? c_.CbCafe->currentIndex() : -1;
    const auto &lines = state_.Data.Daum.MemoBoardList;
    // The combo box and MemoBoardList must run in the same order, as the position in one picks the
    // line of the other.
    if (item < 0 || item >= int(lines.size())) {
        MessageBox::show(ProgramTitle, MemoNoCafeText, MessageBox::Icon::Information, MessageBox::Buttons::Ok,
                         c_.Panel);
        return;
    }
    // Set before posting, so that text typed meanwhile doesn't enable the button again. It ends in
    // MemoWritten, or below when posting fails at once.
    memoBusy_ = true;
    if (c_.BtnWrite) c_.BtnWrite->setEnabled(false);

    // A copy on disk; the memo is posted whether or not the copy could be saved.
    const std::string folder = DocumentsFolder.empty() ? paths::documentsFolder() + "/Mirellon" : DocumentsFolder;
    QDir().mkpath(QString::fromStdString(folder));
    // Named after the beginning of the memo; an existing file gets a number beside it and is never
    // overwritten.
    const std::string file = MemoFileName(folder, MemoTitle(textValue),
                                          [](const std::string &f) { return QFileInfo::exists(QString::fromStdString(f)); });
    std::string bytes;
    // The file gets CP949 text with Windows line ends and keeps the memo's outer blanks, while the
    // posted text is trimmed.
    for (const auto &line : text::splitLines(Mm1Line->toPlainText().toStdString())) bytes += text::toCp949(line) + "\r\n";
    std::string error;
    if (!paths::writeFileAtomic(file, bytes, 0600, &error))
        qWarning("memo not saved to %s: %s", file.c_str(), error.c_str());
    try {
        WriteMemo(MemoCafeCode(lines[std::size_t(item)]), textValue);
    } catch (const std::exception &e) {
        // No reply will come to bring the button back: it comes back now, and the failure is told.
        memoBusy_ = false;
        updateWriteButton();
        MessageBox::show(ProgramTitle, e.what(), MessageBox::Icon::Warning, MessageBox::Buttons::Ok, c_.Panel);
    }
}

void TMainViews::MemoWritten()
{
    // Whoever posts the memo must call this when the reply is in, or the button stays disabled.
    // The text is left in the field.
    memoBusy_ = false;
    updateWriteButton();
}

void TMainViews::LoadMemoFile()
{
    const std::string folder = DocumentsFolder.empty() ? paths::documentsFolder() + "/Mirellon" : DocumentsFolder;
    const std::string name = FileDialog::getOpenFileName("파일 열기", folder, "텍스트 파일 (*.txt)");
    // A cancelled dialog or a file that can't be opened leaves the memo as it is.
    if (name.empty()) return;
    QFile f(QString::fromStdString(name));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    // UTF-8 is tried first because it can be recognised: Korean text in CP949 almost always breaks
    // its rules. One error is enough to decode the whole file again as CP949, and plain ASCII
    // reads the same either way.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString textValue = utf8(bytes);
    if (utf8.hasError())
        textValue = QString::fromStdString(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    // Already cut to the limit here; setting the text also runs the textChanged handler, which
    // brings the write button up to date.
    Mm1Line->setPlainText(MemoTextOfFile(textValue));
}
