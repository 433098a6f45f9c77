#pragma once
// Text conversion between the in-memory UTF-8 and the CP949 bytes of files and byte limits.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace text {

// UTF-8 -> CP949. Characters CP949 cannot hold become "?"; invalid UTF-8 bytes become "?".
std::string toCp949(std::string_view utf8);

// CP949 -> UTF-8. Invalid or truncated byte sequences become "?"; never throws.
std::string fromCp949(std::string_view cp949);

// Number of bytes the text takes in CP949 ("?" counts one for what CP949 cannot hold).
std::size_t cp949Length(std::string_view utf8);
// True when every character of the text has a CP949 form (nothing would become "?").
bool fitsCp949(std::string_view utf8);

// The longest head of the text whose CP949 form has at most maxBytes bytes,
// never splitting a character. Returned as UTF-8.
std::string cutCp949(std::string_view utf8, std::size_t maxBytes);

// Compares two texts by the byte order of their CP949 forms (<0, 0, >0).
int compareCp949(std::string_view a, std::string_view b);

// Splits on CRLF, LF or CR. A final line break does not add an empty line.
std::vector<std::string> splitLines(std::string_view s);

// Qt edge helpers.
QString qs(std::string_view utf8);
std::string us(const QString &s);

} // namespace text
