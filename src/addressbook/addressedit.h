#pragma once
// The decisions of the address book window's editing, without the window: what a typed cell
// stores in a person, and the duplicate test of the contact editor's numbers.

#include "addressbook/addressstore.h"

#include <string>
#include <string_view>
#include <vector>

// Stores the text typed into a column of the person grid (name, numbers, address, title, office,
// e-mail, note, homepage) in the person: trimmed, numbers as their digits, every text cut to its
// field. A blank text, a number without digits and any other column change nothing (false).
bool StoreCellValue(TPersonRec &p, int column, std::string_view typed);

// The first person other than `self` (by identity) that holds one of the numbers as mobile, phone
// or fax; null when none. `matched` gets the number found. Empty numbers match nobody.
const TPersonRec *FindOtherPersonByPhones(const RecordList<TPersonRec> &persons, const std::vector<std::string> &numbers,
                                          const TPersonRec *self, std::string *matched = nullptr);

// The contact editor's four numbers as stored: digits only; when the first other number is empty
// and the second is not, the second moves into the first.
std::vector<std::string> EditorNumbers(std::string_view mobile, std::string_view phone1, std::string_view phone2,
                                       std::string_view fax);
