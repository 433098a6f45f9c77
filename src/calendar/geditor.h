#pragma once
// What the editors of the Google calendar view share: the client and the operations they send
// through, the account's names, the date proposed for a new item, and small helpers for their
// request bodies (changes go out as patches that carry only the members that changed).

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class TGoogleCalendarOps;
class TNavigateClient;

struct GoogleEditContext {
    TNavigateClient &Client;
    TGoogleCalendarOps &Ops;
    std::string GoogleId;          // the account (mail address)
    std::string GoogleDisplayName; // the name shown for the account's own calendar
    double NewItemDate = 0;        // the date proposed for a new event or task
    // A request that failed, with its text; the editor stays open.
    std::function<void(const std::string &text)> ReportError;
};

// The JSON object of a file of the client's data folder; nothing when it is missing or no object.
std::optional<nlohmann::ordered_json> ReadDataJson(const TNavigateClient &client, const std::string &name);
// The element of "items" whose "id" is exactly id in that file.
std::optional<nlohmann::ordered_json> FindCachedElement(const TNavigateClient &client, const std::string &file,
                                                        std::string_view id);

// The patch from before to after: the members of after whose value differs (or that before has
// not), and null for each member of before that after has not.
nlohmann::ordered_json ChangedMembers(const nlohmann::ordered_json &before, const nlohmann::ordered_json &after);

// Lines of an edit or memo as Google keeps them: line breaks as "\n", trimmed.
std::string MemoText(const std::string &text);

// Shows a widget in the focused colour while it has the focus and white otherwise.
void ColourOnFocus(QWidget *widget);

// The account's calendar is shown by the account's name; the contacts' calendar by one name.
std::string CalendarTitle(const std::string &summary, const std::string &googleId, const std::string &displayName);

class QPushButton;
class QRect;
// The editors' OK button: "확인(&O)" with the picture "IMAGE_OK", disabled at first.
QPushButton *MakeOkButton(QWidget *parent, const QRect &geometry);

class QLineEdit;
class QListWidget;
// A key released in an edit with a suggestion list under it: Down moves into the list (its first
// entry selected), Enter runs onEnter, Esc while the list shows empties the edit and hides the
// list; the cursor and deleting keys (and Up when upIgnored) do nothing more. True when the list
// is to be filled anew from the edit's text (ShowSuggestions). Nothing happens while the edit is
// empty.
bool SuggestionKeyUp(QLineEdit *edit, QListWidget *list, int key, bool upIgnored, const std::function<void()> &onEnter);
// Fills the list with the entries and shows it when there are any.
void ShowSuggestions(QListWidget *list, const std::vector<std::string> &entries);
