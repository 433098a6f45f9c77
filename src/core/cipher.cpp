/*
 * Turns UTF-8 text into a storable string: converted to CP949, enciphered with Blowfish in 8-bit
 * cipher feedback, then Base64; decryption reverses these steps. Each call builds its own Cfb8,
 * because the shift register changes with every byte and must start fresh for each value.
 */
#include "core/cipher.h"

#include "core/Base64.h"
#include "platform/text.h"

// The one-block Blowfish primitives are deprecated in OpenSSL 3 but remain available without
// loading the legacy provider; CFB-8 is built on them below.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

enum class Direction { Encipher, Decipher };

// Cipher state for one value: key schedule plus the 8-byte shift register. Wiped on destruction.
class Cfb8 {
public:
    // The Blowfish key is the 20-byte SHA-1 digest of the key string, whatever that string's
    // length.
    explicit Cfb8(std::string_view keyString)
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned digestLength = 0;
        if (EVP_Digest(keyString.data(), keyString.size(), digest.data(), &digestLength, EVP_sha1(),
                       nullptr) != 1
            || digestLength != 20) {
            OPENSSL_cleanse(digest.data(), digest.size());
            throw std::runtime_error("SHA-1 is not available");
        }
        BF_set_key(&key_, 20, digest.data());
        OPENSSL_cleanse(digest.data(), digest.size());

        // The starting register is the enciphered block of eight 0xFF bytes, so it depends on the
        // key alone and equal inputs give equal results.
        std::memset(reg_, 0xFF, sizeof reg_);
        BF_ecb_encrypt(reg_, reg_, &key_, BF_ENCRYPT);
    }
    ~Cfb8()
    {
        OPENSSL_cleanse(&key_, sizeof key_);
        OPENSSL_cleanse(reg_, sizeof reg_);
        OPENSSL_cleanse(block_, sizeof block_);
    }
    Cfb8(const Cfb8 &) = delete;
    Cfb8 &operator=(const Cfb8 &) = delete;

    void run(std::string &bytes, Direction direction)
    {
        for (char &ch : bytes) {
            // Deciphering uses BF_ENCRYPT too: the block only supplies a byte for the XOR, which
            // undoes itself.
            BF_ecb_encrypt(reg_, block_, &key_, BF_ENCRYPT);
            const unsigned char in = static_cast<unsigned char>(ch);
            const unsigned char out = static_cast<unsigned char>(in ^ block_[0]);
            // The enciphered byte is fed back in both directions to keep the registers in step;
            // feeding back the plain byte when deciphering would garble what follows.
            const unsigned char feedback = direction == Direction::Encipher ? out : in;
            std::memmove(reg_, reg_ + 1, sizeof reg_ - 1);
            reg_[sizeof reg_ - 1] = feedback;
            ch = static_cast<char>(out);
        }
    }

private:
    BF_KEY key_{};
    unsigned char reg_[BF_BLOCK]{};
    unsigned char block_[BF_BLOCK]{};
};

} // namespace

std::string EncryptText(std::string_view keyString, std::string_view plainUtf8)
{
    std::string bytes = text::toCp949(plainUtf8);
    {
        // The inner block ends the cipher's life, wiping its key schedule before the result is
        // encoded.
        Cfb8 cipher(keyString);
        cipher.run(bytes, Direction::Encipher);
    }
    return Base64Encode(bytes);
}

std::string DecryptText(std::string_view keyString, std::string_view stored)
{
    std::string bytes = Base64Decode(stored);
    {
        Cfb8 cipher(keyString);
        cipher.run(bytes, Direction::Decipher);
    }
    std::string plain = text::fromCp949(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return plain;
}

std::string DecryptTextOrEmpty(std::string_view keyString, std::string_view stored)
{
    try {
        return DecryptText(keyString, stored);
    } catch (const Base64Error &) {
        // Only a bad text length yields an empty string; a failing SHA-1 still throws.
        return {};
    }
}
