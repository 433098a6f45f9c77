/*
 * Turns notifications and matching articles into one-line keys, looks them up in the record of
 * earlier alerts and builds popup lines and SMS texts from the outcome. AlertStore holds the same
 * lines in three forms, as strings, as file bytes and as a look-up by line ending, so each added
 * line must pass through index() once and in order. EvaluateAlerts runs the notification half
 * first, because the article half extends its last SMS line, and wraps both in one batch.
 * PruneAlerted later takes the keys apart again in the field order makeKey wrote them.
 */
#include "monitor/alerts.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Line breaks become blanks, and the text is what CP949 gives back (a character CP949 cannot
// hold becomes "?" on disk, so it does in the key too).
std::string keyText(std::string_view s)
{
    std::string oneLine(s);
    for (char &c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text::fromCp949(text::toCp949(oneLine));
}


// A text of the web put into a popup line: one line, and no "|", which would make the rest of the
// text the link's address.
std::string popupText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // Going byte by byte works on UTF-8: the bytes of a multi-byte character are all 0x80 or above
    // and never equal one of these three.
    for (const char c : s) {
        if (c == '|')
            out += "｜";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// Kind 'N', cafe "abc", board "12", article 7 and text "hi" give "N|abc|12|7|hi". The text must
// stay last: it may contain "|" itself, and PruneAlerted takes whatever follows the fourth bar as
// the text. Changing the order or the separators would orphan the lines already on disk.
std::string makeKey(char kind, std::string_view cafeCode, std::string_view boardId, std::int32_t articleId,
                    std::string_view text)
{
    std::string key(1, kind);
    key += '|';
    key += cafeCode;
    key += '|';
    key += boardId;
    key += '|';
    key += std::to_string(articleId);
    key += '|';
    key += text;
    return keyText(key);
}

std::string pathSegment(std::string_view s)
{
    return QUrl::toPercentEncoding(text::qs(s)).toStdString();
}

std::string hostBase(std::string_view host)
{
    while (!host.empty() && host.back() == '/')
        host.remove_suffix(1);
    return std::string(host);
}

// Reads 8 bytes, which must equal GramLength and must all lie inside the caller's text. memcpy
// allows any alignment. The number depends on the machine's byte order, which does no harm as it
// is only a map key in memory.
std::uint64_t gramAt(const char *p)
{
    std::uint64_t g = 0;
    std::memcpy(&g, p, sizeof g);
    return g;
}

std::string cafeName(const RecordList<TCafeRec> &cafes, std::string_view cafeCode)
{
    for (const auto &cafe : cafes)
        if (cafe->CafeCode == cafeCode)
            return cafe->Name.str();
    return {};
}

// The title plays no part, so an article renamed since its alert still keeps its line.
bool isArticleListed(const RecordList<TArticleRec> &articles, std::string_view cafeCode,
                     std::string_view boardId, std::int32_t articleId)
{
    for (const auto &article : articles)
        if (article->ArticleId == articleId && article->CafeCode == cafeCode && article->BoardId == boardId)
            return true;
    return false;
}

// CheckAlerted clears the store's error at each look-up, so this has to follow each one directly.
// An empty error is not copied, which keeps an earlier failure in the result when later look-ups
// succeed.
void noteError(const AlertStore &store, AlertResult &result)
{
    if (!store.LastError().empty())
        result.Error = store.LastError();
}

} // namespace

std::string AlimiKey(const TAlimiRec &alimi)
{
    return makeKey('N', alimi.CafeCode, alimi.BoardId, alimi.ArticleId, alimi.Text);
}

std::string ArticleKey(const TArticleRec &article)
{
    return makeKey('B', article.CafeCode, article.BoardId, article.ArticleId, article.Title);
}

std::string CafePageAddress(std::string_view host, std::string_view cafeCode)
{
    return hostBase(host) + "/" + pathSegment(cafeCode);
}

std::string ArticlePageAddress(std::string_view host, std::string_view cafeCode, std::string_view boardId,
                               std::int32_t articleId)
{
    return hostBase(host) + "/" + pathSegment(cafeCode) + "/" + pathSegment(boardId) + "/" +
           std::to_string(articleId);
}

// ---------------------------------------------------------------------------------------------
// AlertStore

AlertStore::AlertStore(const QString &folder) : path_(QDir(folder).filePath(QString::fromLatin1(AlertedItemsFile)))
{
}

AlertStore::Load AlertStore::readFile(std::vector<std::string> &lines)
{
    error_.clear();
    QFile file(path_);
    if (!file.exists())
        return Load::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = "알림 기록 파일을 읽을 수 없습니다: " + text::us(path_) + " (" + text::us(file.errorString()) + ")";
        return Load::Failed;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got up to an error, so without this test a half-read file would
    // pass for the whole record and the next save would cut it short.
    if (file.error() != QFileDevice::NoError) {
        error_ = "알림 기록 파일을 읽을 수 없습니다: " + text::us(path_) + " (" + text::us(file.errorString()) + ")";
        return Load::Failed;
    }
    lines = text::splitLines(text::fromCp949(std::string_view(bytes.constData(), bytes.size())));
    return Load::Loaded;
}

bool AlertStore::ensureLoaded()
{
    if (loaded_)
        return true;
    // After a failure loaded_ stays false and the next look-up tries the file again. A missing
    // file goes on with no lines and counts as loaded.
    std::vector<std::string> lines;
    if (readFile(lines) == Load::Failed)
        return false;
    lines_ = std::move(lines);
    loaded_ = true;
    rebuildIndex();
    return true;
}

bool AlertStore::save()
{
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a short write
    // or a failed commit leaves the old record in place.
    QSaveFile file(path_);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const std::string &bytes = fileBytes_;
        ok = file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
        ok = ok && file.commit();
    }
    if (!ok) {
        error_ = "알림 기록 파일을 저장할 수 없습니다: " + text::us(path_) + " (" + text::us(file.errorString()) + ")";
        file.cancelWriting();
    }
    return ok;
}

// The bytes are appended before the early return, so an empty line keeps its place in the file
// although it is never looked up. The 13 bytes of "N|abc|12|7|hi" are filed under their last 8,
// "|12|7|hi". A line under 8 bytes has no such ending and goes to shortLines_.
void AlertStore::index(std::size_t line)
{
    const std::string &s = lines_[line];
    fileBytes_ += text::toCp949(s);
    fileBytes_ += "\r\n";
    if (s.empty())
        return; // an empty line never matches
    if (s.size() < GramLength)
        shortLines_.push_back(static_cast<std::uint32_t>(line));
    else
        byTail_[gramAt(s.data() + s.size() - GramLength)].push_back(static_cast<std::uint32_t>(line));
}

void AlertStore::rebuildIndex()
{
    byTail_.clear();
    shortLines_.clear();
    // index() appends to fileBytes_, so without this clear a rebuild would write the lines twice.
    fileBytes_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i)
        index(i);
}

// The test is for containment, not equality. With "N|abc|12|7|hi" stored, the key "N|abc|12|7|hi
// all" is looked up at the ends 8 to 17; at 13 the ending "|12|7|hi" is found, the whole line fits
// and compares equal, so the key counts as alerted. This replaces a search for every stored line
// in every key.
bool AlertStore::occursInside(std::string_view key) const
{
    for (const std::uint32_t i : shortLines_)
        if (key.find(lines_[i]) != std::string_view::npos)
            return true;
    if (byTail_.empty())
        return false;
    // A stored line occurs inside the key when it ends at some position of the key; its last bytes
    // pick the candidates for each end position.
    for (std::size_t end = GramLength; end <= key.size(); ++end) {
        const auto it = byTail_.find(gramAt(key.data() + end - GramLength));
        if (it == byTail_.end())
            continue;
        for (const std::uint32_t i : it->second) {
            const std::string &line = lines_[i];
            // The size test comes first: a line longer than the part before this end would make
            // memcmp start ahead of the key.
            if (line.size() <= end && std::memcmp(key.data() + end - line.size(), line.data(), line.size()) == 0)
                return true;
        }
    }
    return false;
}

bool AlertStore::CheckAlerted(std::string_view key)
{
    if (!ensureLoaded())
        return true; // nothing is recorded over a file that could not be read
    error_.clear();
    if (occursInside(key))
        return true;
    // The key is findable at once, even while a batch holds back the save, so a duplicate later in
    // the same evaluation counts as alerted. The result is false even if the save fails, since the
    // item is new either way.
    lines_.emplace_back(key);
    index(lines_.size() - 1);
    if (batch_)
        unsaved_ = true;
    else
        save();
    return false;
}

void AlertStore::BeginBatch()
{
    batch_ = true;
}

bool AlertStore::EndBatch()
{
    batch_ = false;
    if (!unsaved_)
        return true;
    unsaved_ = !save(); // what could not be written is tried again with the next batch
    return !unsaved_;
}

bool AlertStore::Prune(const std::function<bool(const std::string &)> &keep)
{
    // Filters the lines now on disk, not those in memory. lines_ is replaced only after a
    // successful read, so a failure leaves the look-ups as they were.
    std::vector<std::string> lines;
    switch (readFile(lines)) {
    case Load::Missing:
        return true;
    case Load::Failed:
        return false;
    case Load::Loaded:
        break;
    }
    std::vector<std::string> kept;
    for (auto &line : lines)
        if (keep(line))
            kept.push_back(std::move(line));
    lines_ = std::move(kept);
    loaded_ = true;
    rebuildIndex();
    return save();
}

const std::vector<std::string> &AlertStore::Lines()
{
    ensureLoaded();
    return lines_;
}

// ---------------------------------------------------------------------------------------------
// Matching

namespace {

// The non-empty parts of a word list, split as ContainsAnyWord splits it.
std::vector<std::string> splitWords(std::string_view words)
{
    std::vector<std::string> parts;
    std::string rest(words);
    while (!rest.empty()) {
        std::string word = ExtractToken(",", rest);
        // An empty word occurs in every text, so keeping the gap in "a,,b" would make the list
        // match everything.
        if (!word.empty())
            parts.push_back(std::move(word));
    }
    return parts;
}

bool containsAny(std::string_view text, const std::vector<std::string> &words)
{
    for (const auto &word : words)
        if (text.find(word) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

bool ContainsAnyWord(std::string_view text, std::string_view words)
{
    return containsAny(text, splitWords(words));
}

bool PassesBoardSelection(const TArticleRec &article, const RecordList<TSelectionEntry> &selection, bool watchAll)
{
    if (watchAll)
        return true;
    for (const auto &entry : selection) {
        // For an article of cafe "abc" and board "12", three kinds of entry pass: the cafe "abc"
        // as a whole, board "12" of "abc", and board "12" with an empty cafe code. An entry for
        // board "13" of "abc" gets past this line but fails the next test.
        if (entry->CafeCode != article.CafeCode && !(entry->IsBoard && entry->CafeCode.empty()))
            continue;
        if (!entry->IsBoard || entry->BoardId == article.BoardId)
            return true;
    }
    return false;
}

bool IsAlimiListed(std::string_view cafeCode, std::string_view boardId, std::string_view text,
                   std::int32_t articleId, const RecordList<TAlimiRec> &alimis)
{
    const std::string wanted = keyText(text);
    // wantedText is a view into wanted, which therefore has to be a named string that lives
    // through the loop.
    const std::string_view wantedText = TrimBlanks(wanted);
    for (const auto &alimi : alimis) {
        if (alimi->CafeCode != cafeCode)
            continue;
        if (alimi->IsBoardAlert) {
            if (alimi->BoardId == boardId && alimi->ArticleId == articleId)
                return true;
        } else {
            const std::string listed = keyText(alimi->Text);
            if (TrimBlanks(listed) == wantedText)
                return true;
        }
    }
    return false;
}

void CollectAlimiAlerts(const AlertContext &context, AlertStore &store, AlertResult &result)
{
    std::vector<std::string> lines;
    int n = 0;
    std::string smsLine;
    const auto &alimis = *context.Alimis;
    for (std::size_t i = 0; i < alimis.size(); ++i) {
        const TAlimiRec &alimi = *alimis[i];
        const bool alerted = store.CheckAlerted(AlimiKey(alimi));
        noteError(store, result);
        if (!alerted) {
            if (n == 0)
                smsLine = "내카페 알림 - " + alimi.Text.str();
            ++n;
        }
        // At stage 5 items alerted in earlier runs are shown again but not counted. With three
        // notifications of which one is new, the popup lists three, NewAlimis is 1 and the SMS
        // text names just the new one. At other stages the two old ones are left out.
        if (alerted && context.StartupStage != 5)
            continue;
        if (result.FirstAlimiIndex < 0)
            result.FirstAlimiIndex = static_cast<int>(i);
        lines.push_back("[" + popupText(alimi.TypeLabel) + "]");
        const std::string address =
            alimi.IsBoardAlert ? ArticlePageAddress(context.CafeHost, alimi.CafeCode, alimi.BoardId, alimi.ArticleId)
                               : CafePageAddress(context.CafeHost, alimi.CafeCode);
        lines.push_back(popupText(alimi.Text) + "|" + address);
    }
    if (!lines.empty())
        result.AlimiPopup = {"카페 알림 - " + context.DaumId, AlertPopupIcon, std::move(lines)};
    result.NewAlimis = n;
    if (n == 1)
        result.AlertLines.push_back(smsLine);
    else if (n > 1)
        result.AlertLines.push_back("내카페 알림 " + std::to_string(n) + "개");
}

void MatchBoardArticles(const AlertContext &context, AlertStore &store, AlertResult &result)
{
    std::vector<std::string> lines;
    int m = 0;
    std::string smsLine;
    auto &articles = *context.Articles;
    // ContainsAnyWord on each article, with each list split once
    const auto include = splitWords(context.IncludeWords);
    const auto exclude = splitWords(context.ExcludeWords);
    const auto writers = splitWords(context.WriterWords);
    for (std::size_t i = 0; i < articles.size(); ++i) {
        TArticleRec &article = *articles[i];
        if (!PassesBoardSelection(article, *context.Selection, context.WatchAllBoards))
            continue;
        // The excluded words weigh only against the title match; a listed writer matches
        // regardless of them. With no include words only writers can match, as an empty list
        // contains nothing.
        const bool matches = (containsAny(article.Title, include) && !containsAny(article.Title, exclude)) ||
                             containsAny(article.Writer, writers);
        if (!matches)
            continue;
        // Looked up only after the match, since the look-up records the key. An article passed
        // over now can still alert later, when the words or the selection change.
        const bool alerted = store.CheckAlerted(ArticleKey(article));
        noteError(store, result);
        if (!alerted) {
            if (m == 0)
                smsLine = "게시판 알림 - " + article.Title.str();
            ++m;
        }
        if (alerted && context.StartupStage != 5)
            continue;
        article.Detected = true;
        if (result.FirstArticleIndex < 0)
            result.FirstArticleIndex = static_cast<int>(i);
        lines.push_back("[" + popupText(cafeName(*context.Cafes, article.CafeCode)) + "]");
        lines.push_back(popupText(article.Title) + "|" +
                        ArticlePageAddress(context.CafeHost, article.CafeCode, article.BoardId, article.ArticleId));
    }
    if (!lines.empty())
        result.ArticlePopup = {"게시판 알림 - " + context.DaumId, AlertPopupIcon, std::move(lines)};
    result.NewArticles = m;
    // Joins the two halves of the SMS: after "내카페 알림 2개" the comma is added and the article line
    // follows. It needs m >= 1, or the text would end in a comma.
    if (m >= 1 && !result.AlertLines.empty())
        result.AlertLines.back() += ",";
    if (m == 1)
        result.AlertLines.push_back(smsLine);
    else if (m > 1)
        result.AlertLines.push_back("새게시물 " + std::to_string(m) + "개가 올라왔습니다.");
}

AlertResult EvaluateAlerts(const AlertContext &context, AlertStore &store)
{
    AlertResult result;
    // The new keys of one evaluation go to disk in one save, before anything is shown.
    store.BeginBatch();
    try {
        CollectAlimiAlerts(context, store, result);
        MatchBoardArticles(context, store, result);
    } catch (...) {
        // The batch must be closed before the exception goes on; otherwise batch_ would stay set
        // and later single look-ups would no longer save.
        store.EndBatch();
        throw;
    }
    if (!store.EndBatch())
        noteError(store, result);
    result.SendSms = context.SmsOn && !result.AlertLines.empty();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Pruning

bool PruneAlerted(AlertStore &store, const PruneScope &scope, const RecordList<TArticleRec> &articles)
{
    return store.Prune([&](const std::string &line) {
        if (line.empty())
            return false;
        // ExtractToken takes each field off the front, so it works on a copy. After four of them
        // rest holds the text, including any "|" in it.
        std::string rest = line;
        const std::string kind = ExtractToken("|", rest);
        const std::string cafeCode = ExtractToken("|", rest);
        const std::string boardId = ExtractToken("|", rest);
        const std::string idText = ExtractToken("|", rest);
        const std::string &itemText = rest;
        if (!scope.KnownCafes.empty() && !scope.KnownCafes.contains(cafeCode))
            return false; // a cafe that is watched no more
        if (!scope.ReadCafes.contains(cafeCode))
            return true; // not read completely in the last reading: its items may still be listed
        std::int32_t articleId = 0;
        // The whole field must be a number that fits: an empty field, "12x" or an overflowing
        // value drops the line.
        const auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), articleId);
        if (ec != std::errc() || end != idText.data() + idText.size())
            return false; // written by no evaluation: matches no item
        if (kind == "N") {
            if (scope.AlimisOfEveryAccount.empty())
                return true; // it may be another account's
            return std::any_of(scope.AlimisOfEveryAccount.begin(), scope.AlimisOfEveryAccount.end(),
                               [&](const RecordList<TAlimiRec> *alimis) {
                                   return IsAlimiListed(cafeCode, boardId, itemText, articleId, *alimis);
                               });
        }
        // Every kind other than "N" ends up here and is judged as an article line.
        return isArticleListed(articles, cafeCode, boardId, articleId);
    });
}
