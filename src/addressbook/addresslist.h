#pragma once
// What the address book window shows, decided without the window: which working persons a filter
// and an index tab show, the search and its suggestions, the order of the rows, the texts of a row
// and of the profile, and the pages a row links to.

#include "addressbook/addressstore.h"

#include <QUrl>

#include <string>
#include <string_view>
#include <vector>

// The filter of the list: all persons, one group (its id), or the name search.
inline constexpr const char *SearchFilter = "g";

// Index tabs: 0 "전체", 1 to 14 "가" to "하", 15 "A".
inline constexpr int AllTab = 0;
inline constexpr int LatinTab = 15;
const std::vector<std::string> &IndexTabCaptions();

// Grid columns of the person list.
enum AddressColumn {
    ColTick = 0, ColName, ColMobile, ColPhone1, ColPhone2, ColFax, ColAddress, ColTitle, ColOffice,
    ColRegDate, ColEmail, ColInfo, ColHomepage, ColRoute, AddressColumnCount
};

// Whether the name contains the searched text (characters compared as they are, letter case
// included); an empty text matches nobody.
bool NameMatches(std::string_view name, std::string_view searchText);

// The working persons a filter shows, in working order:
// - a group id: the persons listed in the group's working copy (none without one);
// - SearchFilter: the persons whose name matches the search text, whatever the tab;
// - anything else: every person.
// With a tab other than AllTab the group and the whole list keep only the names of that tab.
std::vector<TPersonRec *> ShownPersons(const RecordList<TPersonRec> &persons, const std::string &folder,
                                       std::string_view filter, std::string_view searchText, int tabIndex);

// The names of the working persons (working order) that contain the text.
std::vector<std::string> SearchSuggestions(const RecordList<TPersonRec> &persons, std::string_view text);

// Texts in the list's order: by character, ASCII letters without regard to case (<0, 0, >0).
int CompareListText(std::string_view a, std::string_view b);
// Whether rows can be sorted by the column: name, address, title, office, registration date,
// e-mail and note.
bool IsSortColumn(int column);
// Compares two persons by a sortable column (the registration date by value).
int ComparePersons(const TPersonRec &a, const TPersonRec &b, int column);
// Sorts the rows by the column, ascending for direction +1 and descending for -1; rows with equal
// keys keep their order.
void SortPersons(std::vector<TPersonRec *> &rows, int column, int direction);

// The text of a person's cell; the icon columns and the tick have none.
std::string PersonCellText(const TPersonRec &p, int column);

// The profile memo's lines: groups (from the working copies; no line without one), name and
// registration time, numbers, address, e-mail and note.
std::vector<std::string> ProfileLines(const TPersonRec &p, const RecordList<TGroupRec> &groups,
                                      const std::string &folder);

// Whether the person has a car route from the owner (not the owner itself, coordinates known).
bool HasRoute(const TPersonRec &p);
// Path and query of the car route page from the owner (settings) to the person.
std::string RoutePath(const TSettings &settings, const TPersonRec &p);
// The page of the person's homepage: only an http or https address ("www.x.kr" is taken as http);
// empty (invalid) for anything else.
QUrl HomepageUrl(const TPersonRec &p);
