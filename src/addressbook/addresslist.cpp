/*
 * Decides which persons the list shows, in what order and with which texts. ShownPersons picks the
 * rows as plain pointers into the record list, SortPersons reorders those pointers, and
 * PersonCellText, ProfileLines and the link functions turn one person into text or a page address.
 * No person is changed or copied, so rows are valid just as long as the records they point to.
 * Group membership is read from the member files' working copies whenever it is needed.
 */
#include "addressbook/addresslist.h"

#include "controls/PhoneEdit.h"
#include "core/uihelpers.h"
#include "core/webfetch.h"
#include "platform/datetime.h"

#include <algorithm>

namespace {

std::string formatted(std::string_view number)
{
    return TPhoneEdit::FormatPhoneNumber(number);
}

} // namespace

const std::vector<std::string> &IndexTabCaptions()
{
    // The position in the vector is the tab index that ShownPersons compares with
    // InitialConsonantIndex, so captions cannot be reordered or inserted on their own.
    static const std::vector<std::string> captions = {"전체", "가", "나", "다", "라", "마", "바", "사",
                                                      "아", "자", "차", "카", "타", "파", "하", "A"};
    return captions;
}

bool NameMatches(std::string_view name, std::string_view searchText)
{
    // UTF-8: a match of whole characters can only begin at a character's first byte.
    return !searchText.empty() && name.find(searchText) != std::string_view::npos;
}

std::vector<TPersonRec *> ShownPersons(const RecordList<TPersonRec> &persons, const std::string &folder,
                                       std::string_view filter, std::string_view searchText, int tabIndex)
{
    std::vector<TPersonRec *> rows;
    const bool search = filter == SearchFilter;
    // The prefix counts wherever it stands in the filter. A filter that holds it but is no valid
    // group id gets an empty path below and shows nobody, instead of falling through to the whole
    // list.
    const bool group = !search && filter.find(GroupPrefix) != std::string_view::npos;
    std::vector<std::string> members;
    if (group) {
        const std::string path = MemberFilePath(folder, filter, true);
        if (path.empty())
            return rows;
        members = ReadMemberFile(path);
        if (members.empty())
            return rows;
    }
    // Lengths are compared first because this form of std::equal reads as many characters of the
    // second id as the first one has.
    auto listed = [&members](const TPersonRec &p) {
        return std::any_of(members.begin(), members.end(), [&p](const std::string &id) {
            return id.size() == p.Id.str().size() &&
                   std::equal(id.begin(), id.end(), p.Id.str().begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   });
        });
    };
    for (const auto &p : persons) {
        if (group && !listed(*p))
            continue;
        if (search && !NameMatches(p->Name, searchText))
            continue;
        if (!search && tabIndex != AllTab && InitialConsonantIndex(p->Name) != tabIndex)
            continue;
        rows.push_back(p.get());
    }
    return rows;
}

std::vector<std::string> SearchSuggestions(const RecordList<TPersonRec> &persons, std::string_view text)
{
    std::vector<std::string> names;
    for (const auto &p : persons)
        if (NameMatches(p->Name, text))
            names.push_back(p->Name.str());
    return names;
}

int CompareListText(std::string_view a, std::string_view b)
{
    // UTF-8 bytes compare in code-point order; folding touches only ASCII bytes, which are never
    // part of a longer character.
    auto fold = [](char c) {
        // Plain char may be signed; without the cast the bytes of Korean letters could be negative
        // and sort before ASCII.
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + 32 : u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: "Kim" before "kimberly", as K and k both
    // fold to 107.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsSortColumn(int column)
{
    // Relies on the enum order: ColAddress to ColInfo must stay one run of sortable columns, and a
    // new one needs its case in ComparePersons too.
    return column == ColName || (column >= ColAddress && column <= ColInfo);
}

int ComparePersons(const TPersonRec &a, const TPersonRec &b, int column)
{
    switch (column) {
    case ColName: return CompareListText(a.Name, b.Name);
    case ColAddress: return CompareListText(a.Address, b.Address);
    case ColTitle: return CompareListText(a.Title, b.Title);
    case ColOffice: return CompareListText(a.Office, b.Office);
    case ColRegDate: return a.RegDate < b.RegDate ? -1 : (a.RegDate > b.RegDate ? 1 : 0);
    case ColEmail: return CompareListText(a.Email, b.Email);
    case ColInfo: return CompareListText(a.Info, b.Info);
    default: return 0;
    }
}

void SortPersons(std::vector<TPersonRec *> &rows, int column, int direction)
{
    // Multiplying by -1 reverses the comparison but leaves 0 as 0, so equal rows keep their
    // earlier order in both directions. Sorting by title and then by office thus leaves the titles
    // ordered within an office.
    std::stable_sort(rows.begin(), rows.end(), [column, direction](const TPersonRec *a, const TPersonRec *b) {
        return ComparePersons(*a, *b, column) * direction < 0;
    });
}

std::string PersonCellText(const TPersonRec &p, int column)
{
    switch (column) {
    case ColName: return p.Name.str();
    case ColMobile: return formatted(p.Mobile);
    case ColPhone1: return formatted(p.Phone1);
    case ColPhone2: return formatted(p.Phone2);
    case ColFax: return formatted(p.Fax);
    case ColAddress: return p.Address.str();
    case ColTitle: return p.Title.str();
    case ColOffice: return p.Office.str();
    case ColRegDate: return dt::formatDateTime("yyyy.mm.dd hh:nn", p.RegDate);
    case ColEmail: return p.Email.str();
    case ColInfo: return p.Info.str();
    default: return {};
    }
}

std::vector<std::string> ProfileLines(const TPersonRec &p, const RecordList<TGroupRec> &groups,
                                      const std::string &folder)
{
    std::vector<std::string> lines;
    std::string groupLine;
    for (const auto &g : groups) {
        if (!IsGroupMember(folder, g->Id, p.Id, true))
            continue;
        // Two groups A and B give "그룹: A, B": the label goes before the first match, a comma
        // before a later one.
        groupLine += groupLine.empty() ? "그룹:" : ",";
        groupLine += " " + g->Name.str();
    }
    if (!groupLine.empty())
        lines.push_back(groupLine);
    lines.push_back("이름: " + p.Name.str() + " (등록일: " + dt::formatDateTime("yyyy.mm.dd hh:nn:ss", p.RegDate) + ")");
    std::string phones;
    for (const auto *n : {&p.Phone1, &p.Phone2, &p.Fax}) {
        if (n->empty())
            continue;
        if (!phones.empty())
            phones += ", ";
        phones += formatted(*n);
    }
    lines.push_back("핸드폰: " + formatted(p.Mobile) + ", 전화번호: " + phones);
    lines.push_back("주소: " + p.Address.str());
    lines.push_back("이메일: " + p.Email.str());
    lines.push_back("(s)He is: " + p.Info.str());
    return lines;
}

bool HasRoute(const TPersonRec &p)
{
    // The owner is the start of the route. ParsePersonLine stores a blank or unreadable coordinate
    // as 0, so 0 counts as unknown.
    return !(p.Id == OwnerId) && p.PosX > 0;
}

std::string RoutePath(const TSettings &settings, const TPersonRec &p)
{
    return "/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=" + UrlEncodeUtf8(settings.MyX) +
           "&sY=" + UrlEncodeUtf8(settings.MyY) + "&eX=" + WholeNumberText(p.PosX) + "&eY=" + WholeNumberText(p.PosY) +
           "&sName=" + UrlEncodeUtf8(settings.MyAddress) + "&eName=" + UrlEncodeUtf8(p.Address);
}

QUrl HomepageUrl(const TPersonRec &p)
{
    return WebAddressOf(p.Homepage);
}
