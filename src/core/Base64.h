#pragma once
// Base64 text form of stored values (alphabet "A".."Z", "a".."z", "0".."9", "+", "/", padding "=").

#include <stdexcept>
#include <string>
#include <string_view>

// Raised by Base64Decode for an input whose length is not a multiple of 4.
class Base64Error : public std::runtime_error {
public:
    Base64Error() : std::runtime_error("Base64: Incorrect string format") {}
};

// Bytes -> text of 4 x ceil(n / 3) characters; a final group of 1 byte ends in "==", of 2 bytes in "=".
std::string Base64Encode(std::string_view bytes);

// Text -> bytes. The length must be a multiple of 4, else Base64Error. "A".."Z" stand for 0..25,
// "a".."z" 26..51, "0".."9" 52..61, "+" 62 and every other character for 63. A final group with
// "=" in its third place gives one byte, with "=" only in its fourth place two bytes.
std::string Base64Decode(std::string_view text);
