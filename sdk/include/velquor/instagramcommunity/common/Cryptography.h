#pragma once

// Encryption of the secrets the engine writes into its database, under one
// key the application supplies. A stored value is one flag character and
// Base64 text: "2" for what this program writes (AES-GCM, a random 12-byte
// nonce, the cipher text, the 16-byte tag), "0" and "1" for the older
// CBC form, which is only read and is replaced at the next write.

#include <memory>
#include <mutex>
#include <string>

namespace velquor
{
namespace instagramcommunity
{

class Cryptography
{
public:
    static std::unique_ptr<Cryptography> create();

    bool hasPrivateKey() const;
    // keyText is the Base64 of a key record ("OAES", version 1, kind 1, key
    // length 16, 24 or 32, eight zero bytes, the key). A record the AES
    // routine refuses clears the held key and gives false.
    bool setPrivateKey(const std::string& keyText);
    // A new random 256-bit key, installed and returned as key text; "" on
    // failure.
    std::string genPrivateKey();

    // "" when no key is held or the cipher fails.
    std::string encodeString(const std::string& plain) const;
    // "" for an empty value, without a key, and for a value that does not
    // decrypt (a "2" value that was changed in any way included).
    std::string decodeString(const std::string& stored) const;

private:
    Cryptography() = default;

    std::string key() const;

    mutable std::mutex mutex_;
    std::string keyRecord_;
};

} // namespace instagramcommunity
} // namespace velquor
