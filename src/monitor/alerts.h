#pragma once
// Alert matching and the alerted-items file.
//
// After every reading of the Daum notifications and the recent articles, EvaluateAlerts decides what
// to alert: every new notification of the user and every recent article on a watched board that
// matches the user's words or writers. Each alert has a one-line key recorded in "smsout.dat", so that
// it is alerted once. Nothing here touches a window: the evaluation returns what the popups show, the
// SMS lines and the first items shown, and the main window shows them and starts the output.

#include "core/records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The alerted-items file, one key per line in the order alerted, CP949 with CR LF, no header.
inline constexpr const char *AlertedItemsFile = "smsout.dat";
// Host of the Daum Cafe pages; the page paths are appended to it.
inline constexpr const char *DefaultCafeHost = "https://cafe.daum.net";
// Picture of both alert popups.
inline constexpr const char *AlertPopupIcon = "IMAGE_NEW";

// Keys of the alerted items. A key is always one line: line breaks in a text become blanks, and the
// text is taken as it comes back from the CP949 file, so the key in memory equals the stored line.
std::string AlimiKey(const TAlimiRec &alimi);     // "N|cafe code|board id|article id|text"
std::string ArticleKey(const TArticleRec &article); // "B|cafe code|board id|article id|title"

// Page addresses below the cafe host (path segments percent-encoded).
std::string CafePageAddress(std::string_view host, std::string_view cafeCode);
std::string ArticlePageAddress(std::string_view host, std::string_view cafeCode, std::string_view boardId,
                               std::int32_t articleId);

// The record of alerted items over AlertedItemsFile in one folder. The file is read at the first
// look-up and its lines are kept; every new key is saved (atomically) before CheckAlerted returns.
class AlertStore {
public:
    explicit AlertStore(const QString &folder);

    // True when some non-empty stored line occurs inside the key (case-sensitive); otherwise the key
    // is appended and the file saved at once, and false is returned. A missing file counts as empty.
    // While the file cannot be read, every key counts as alerted and nothing is written (an unreadable
    // file is never overwritten); LastError() tells why. When saving fails the key is still kept for
    // this run and written with the next successful save.
    bool CheckAlerted(std::string_view key);

    // While a batch is open, new keys are kept and written together when it closes (one save for
    // one evaluation); EndBatch returns false (with LastError) when that save failed.
    void BeginBatch();
    bool EndBatch();

    // Keeps only the lines for which keep(line) holds and saves the file. Does nothing when the file
    // does not exist. False (with LastError) when the file cannot be read or written.
    bool Prune(const std::function<bool(const std::string &)> &keep);

    const std::vector<std::string> &Lines(); // the stored lines (loads them when needed)
    QString FilePath() const { return path_; }
    // The last failure to read or write the file, empty after a successful access.
    const std::string &LastError() const { return error_; }

private:
    enum class Load { Loaded, Missing, Failed };
    Load readFile(std::vector<std::string> &lines);
    bool ensureLoaded();
    bool save();
    void index(std::size_t line); // also appends the line to fileBytes_
    void rebuildIndex();
    bool occursInside(std::string_view key) const;

    QString path_;
    bool loaded_ = false;
    bool batch_ = false;
    bool unsaved_ = false; // keys of the batch not written yet
    std::string error_;
    std::vector<std::string> lines_;
    std::string fileBytes_; // the lines as the file holds them
    // Stored lines by their last GramLength bytes, for the substring test; shorter lines apart.
    static constexpr std::size_t GramLength = 8;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byTail_;
    std::vector<std::uint32_t> shortLines_;
};

// Words is split at "," with ExtractToken (blanks before a comma stay with their part); true when any
// non-empty part occurs in Text (case-sensitive). An empty word list gives false.
bool ContainsAnyWord(std::string_view text, std::string_view words);

// True when every board is watched, or the selection holds the article's cafe, or its board (of
// that cafe, or the board id in any cafe).
bool PassesBoardSelection(const TArticleRec &article, const RecordList<TSelectionEntry> &selection, bool watchAll);

// True when the list holds a board notification with this cafe code, board id and article id, or a
// user notification with this cafe code and text (texts compared in their key form, blanks at the
// ends ignored, as the stored key gives them back).
bool IsAlimiListed(std::string_view cafeCode, std::string_view boardId, std::string_view text,
                   std::int32_t articleId, const RecordList<TAlimiRec> &alimis);

// What one evaluation works on.
struct AlertContext {
    // The lists of the Daum side (Of sets them); Detected flags are set on the articles.
    const RecordList<TCafeRec> *Cafes = nullptr;
    const RecordList<TAlimiRec> *Alimis = nullptr;
    RecordList<TArticleRec> *Articles = nullptr;
    const RecordList<TSelectionEntry> *Selection = nullptr;
    bool WatchAllBoards = true; // no selection file
    std::string IncludeWords; // texts of EdInclude, EdExclude, EdWriter
    std::string ExcludeWords;
    std::string WriterWords;
    std::string DaumId;       // current account, shown in the popup titles
    int StartupStage = 6;     // 5: the first evaluation after start
    bool SmsOn = false;       // ChkSMS
    std::string CafeHost = DefaultCafeHost;

    // A context over these lists, the rest as above.
    static AlertContext Of(TDaumLists &lists)
    {
        AlertContext c;
        c.Cafes = &lists.CafeList;
        c.Alimis = &lists.AlimiList;
        c.Articles = &lists.ArticleList;
        c.Selection = &lists.SelectionList;
        c.WatchAllBoards = lists.WatchAllBoards;
        return c;
    }
};

// Contents of one alert popup: heading lines ("[...]") and link lines ("text|address").
struct AlertPopup {
    std::string Title;
    std::string Icon;
    std::vector<std::string> Lines;
    bool empty() const { return Lines.empty(); }
};

struct AlertResult {
    AlertPopup AlimiPopup;   // "카페 알림 - %s"; when not empty: show it and refresh the notification grid
    AlertPopup ArticlePopup; // "게시판 알림 - %s"; when not empty: show it and refresh the article grid
    std::vector<std::string> AlertLines; // SMS lines
    bool SendSms = false;    // SmsOn and AlertLines not empty
    int NewAlimis = 0;       // counted (new) items
    int NewArticles = 0;
    // First notification and first article shown (indexes into the lists, -1 for none); the main
    // window takes each only when it has none remembered yet.
    int FirstAlimiIndex = -1;
    int FirstArticleIndex = -1;
    std::string Error; // a failure of the alerted-items file, to be reported
};

// The notification half: every notification whose key is new is counted and shown; at stage 5 every
// notification is shown.
void CollectAlimiAlerts(const AlertContext &context, AlertStore &store, AlertResult &result);
// The article half: articles on watched boards matching (include and not exclude) or writer; new ones
// are counted; new ones, and at stage 5 every match, are shown and marked Detected.
void MatchBoardArticles(const AlertContext &context, AlertStore &store, AlertResult &result);
// Both halves in that order. The caller then shows the popups, sends the SMS when SendSms, sets the
// start-up stage to 6 and enables TmrApp and CbIdList.
AlertResult EvaluateAlerts(const AlertContext &context, AlertStore &store);

// What the exit's pruning knows of this run.
struct PruneScope {
    // Cafes whose recent articles and notifications in the lists come from a reading of the
    // current account that completed.
    std::set<std::string> ReadCafes;
    // Every cafe of the cafe list. Lines of any other cafe are pruned, so the file does not grow
    // for ever; with no cafe known at all nothing is pruned for that reason.
    std::set<std::string> KnownCafes;
    // The notifications of the last completed reading of every stored account, one list each.
    // Notifications belong to an account, and a line does not say whose it is: while some account
    // was not read in this run, no notification line is judged.
    std::vector<const RecordList<TAlimiRec> *> AlimisOfEveryAccount;
};

// Exit-time pruning of the alerted-items file while the lists still hold the last reading. Empty
// lines and lines of cafes no longer known go. Otherwise only lines of the read cafes are judged:
// an article line ("B") stays while the article (cafe code, board id, article id) is listed; a
// notification line ("N") stays unless every account's notifications are known and none lists it
// (IsAlimiListed). Lines of every other cafe stay untouched. False (with store.LastError) when the
// file could not be read or written.
bool PruneAlerted(AlertStore &store, const PruneScope &scope, const RecordList<TArticleRec> &articles);
