#pragma once
// Enciphering of the personal values kept on disk: Blowfish in 8-bit CFB over the CP949 bytes of
// the text, key = SHA-1 of the key string, stored as Base64 text.
//
// Every value uses the same key and IV, so the round trip is the only property callers may rely on.

#include <string>
#include <string_view>

// The key string is an installation setting shared by every writer and reader of enciphered
// values (Install.KeyString). Values stored under one key string can be read back only with the
// same one.
inline constexpr const char *DefaultCipherKeyString = "qovex";

// UTF-8 text -> Base64 text of the enciphered CP949 bytes. Empty in, empty out.
std::string EncryptText(std::string_view keyString, std::string_view plainUtf8);

// Base64 text -> deciphered text as UTF-8. Throws Base64Error ("Base64: Incorrect string format")
// when the length of Stored is not a multiple of 4; any other damage gives garbled text.
std::string DecryptText(std::string_view keyString, std::string_view stored);

// As DecryptText, but a value DecryptText rejects reads as "" (for loaders, where a damaged
// value must not stop the start-up).
std::string DecryptTextOrEmpty(std::string_view keyString, std::string_view stored);
