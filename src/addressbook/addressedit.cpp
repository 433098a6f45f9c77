/*
 * Turns typed text into person fields and finds who else holds a number; both the cell path and
 * the editor path pass numbers through CleanPhone, so the exact comparison in the duplicate search
 * can match them.
 */
#include "addressbook/addressedit.h"

#include "addressbook/addresslist.h"
#include "core/records.h"

// Returns false with the record untouched for blank text, an unknown column or a number that
// cleans to nothing, so typing blanks cannot clear a field.
bool StoreCellValue(TPersonRec &p, int column, std::string_view typed)
{
    const std::string text(TrimBlanks(typed));
    if (text.empty()) return false;
    auto number = [&](auto &field) {
        const std::string digits = CleanPhone(text);
        if (digits.empty()) return false;
        field = digits;
        return true;
    };
    switch (column) {
    case ColName: p.Name = text; return true;
    case ColMobile: return number(p.Mobile);
    case ColPhone1: return number(p.Phone1);
    case ColPhone2: return number(p.Phone2);
    case ColFax: return number(p.Fax);
    case ColAddress: p.Address = text; return true;
    case ColTitle: p.Title = text; return true;
    case ColOffice: p.Office = text; return true;
    case ColEmail: p.Email = text; return true;
    case ColInfo: p.Info = text; return true;
    case ColHomepage: p.Homepage = text; return true;
    default: return false;
    }
}

// The first match in list order wins, whichever number matched. self is compared by address, so a
// copy of the record would match itself.
const TPersonRec *FindOtherPersonByPhones(const RecordList<TPersonRec> &persons, const std::vector<std::string> &numbers,
                                          const TPersonRec *self, std::string *matched)
{
    for (const auto &p : persons) {
        if (p.get() == self) continue;
        for (const auto &n : numbers) {
            // Without this, an empty entry would match anyone with an empty number field.
            if (n.empty()) continue;
            if (p->Mobile == n || p->Phone1 == n || p->Phone2 == n || p->Fax == n) {
                if (matched) *matched = n;
                return p.get();
            }
        }
    }
    return nullptr;
}

std::vector<std::string> EditorNumbers(std::string_view mobile, std::string_view phone1, std::string_view phone2,
                                       std::string_view fax)
{
    std::vector<std::string> n = {CleanPhone(mobile), CleanPhone(phone1), CleanPhone(phone2), CleanPhone(fax)};
    // A lone second phone moves up: "", "021234567" becomes "021234567", "".
    if (n[1].empty() && !n[2].empty()) std::swap(n[1], n[2]);
    return n;
}
