/*
 * Encrypts and decrypts strings with an AES key held in memory. setPrivateKey or genPrivateKey has
 * to succeed first; without a key, encodeString and decodeString return an empty string. The first
 * character of a stored value tells its form: new values get "2" and authenticated GCM, while "0"
 * and "1" mark older CBC values that can still be read. The key record is shared state behind a
 * mutex, and each call copies the key out and then works unlocked. Failures come back as an empty
 * string, which is also what an encrypted empty text decodes to.
 */
#include <velquor/instagramcommunity/common/Cryptography.h>

#include <cstdint>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <velquor/base64.h>
#include <velquor/oaes_lib.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The key record has 16 bytes in front of the key itself; key() takes the key length from byte 7
// of them.
const std::size_t kRecordHeader = 16;
const std::size_t kNonceSize = 12;
const std::size_t kTagSize = 16;
// Older values were all written from this fixed vector; it is used to read
// them and never to write.
const unsigned char kLegacyIv[16] = {'9', 'C', '0', 'E', '3', 'F', '8', '2',
                                     'B', '1', 'D', '6', 'E', '4', '7', '0'};

// Releases the context on each return path. A copy would release the same context twice, so keep
// it as a local.
struct OaesContext
{
    oaes_context_record* ctx = oaes_alloc();
    ~OaesContext() { oaes_free(&ctx); }
};

struct CipherContext
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Sizes other than 16 and 24 select AES-256, which reads 32 bytes through the key pointer, so a
// key must be 16, 24 or 32 bytes long.
const EVP_CIPHER* gcmFor(std::size_t keySize)
{
    return keySize == 16 ? EVP_aes_128_gcm() : keySize == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
}

const EVP_CIPHER* cbcFor(std::size_t keySize)
{
    return keySize == 16 ? EVP_aes_128_cbc() : keySize == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string encodeBase64(const std::string& data)
{
    return utils::base64_encode(bytes(data), static_cast<unsigned int>(data.size()));
}

// The decoder reads leniently; an authenticated value must also be spelled
// exactly as it was written, so the text has to round-trip.
bool decodeBase64Strict(const std::string& text, std::string& data)
{
    // "QUI=" and "QUJ=" differ in bits that a lenient decoder ignores, so both can read as "AB";
    // encoding again gives "QUI=" and exposes the second.
    data = utils::base64_decode(text);
    return encodeBase64(data) == text;
}

std::string encryptGcm(const std::string& key, const std::string& plain)
{
    unsigned char nonce[kNonceSize];
    // GCM breaks down if a nonce repeats under one key, so each value gets fresh random bytes and
    // a failed draw ends the call.
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return std::string();
    CipherContext c;
    // Laid out as nonce, ciphertext, tag. Five bytes of text make 12 + 5 + 16 = 33 bytes, or 44
    // base64 characters, 45 with the leading flag.
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    std::copy(nonce, nonce + kNonceSize, out.begin());
    int written = 0;
    int tail = 0;
    // The nonce length must be set after the cipher is chosen and before the nonce is loaded,
    // hence two init calls. The tag can be fetched once Final has run. Empty text skips Update but
    // still yields a nonce and a tag.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, gcmFor(key.size()), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), nonce) != 1 ||
        (!plain.empty() && EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &written, bytes(plain),
                                             static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + written, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out.data() + kNonceSize + plain.size()) != 1)
        return std::string();
    return "2" + utils::base64_encode(out.data(), static_cast<unsigned int>(out.size()));
}

std::string decryptGcm(const std::string& key, const std::string& data)
{
    if (data.size() < kNonceSize + kTagSize)
        return std::string();
    const std::size_t size = data.size() - kNonceSize - kTagSize;
    std::string tag = data.substr(kNonceSize + size);
    std::vector<unsigned char> out(size + 16);
    CipherContext c;
    int written = 0;
    int tail = 0;
    // Final checks the tag, so nothing in out may be returned before it succeeds. A changed byte
    // or another key ends in the empty string.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, gcmFor(key.size()), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(data)) != 1 ||
        (size > 0 && EVP_DecryptUpdate(c.ctx, out.data(), &written, bytes(data) + kNonceSize,
                                       static_cast<int>(size)) != 1) ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), &tag[0]) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out.data() + written, &tail) != 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// The older form: CBC from the fixed vector, no header; flag "1" marks
// filler bytes 1, 2, ..., k at the end, k in the last byte.
std::string decryptLegacy(const std::string& key, char flag, const std::string& data)
{
    // CBC output comes in whole 16-byte blocks, so any other length cannot be a value of this
    // form.
    if (data.empty() || data.size() % 16 != 0)
        return std::string();
    std::vector<unsigned char> out(data.size() + 16);
    CipherContext c;
    int written = 0;
    int tail = 0;
    // OpenSSL's own padding check is switched off because this filler counts upward, where PKCS#7
    // repeats the length in each byte.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, cbcFor(key.size()), nullptr, bytes(key), kLegacyIv) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.ctx, 0) != 1 ||
        EVP_DecryptUpdate(c.ctx, out.data(), &written, bytes(data), static_cast<int>(data.size())) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out.data() + written, &tail) != 1)
        return std::string();
    std::size_t size = data.size();
    if (flag == '1')
    {
        // With 13 bytes of text the block ends in 1, 2, 3: k is 3, the loop checks out[13] and
        // out[14], and size drops from 16 to 13. The last byte needs no check, as it is k itself.
        const unsigned k = out[size - 1];
        if (k < 1 || k > 15)
            return std::string();
        for (unsigned i = 1; i < k; ++i)
            if (out[size - k + i - 1] != i)
                return std::string();
        size -= k;
    }
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

} // namespace

std::unique_ptr<Cryptography> Cryptography::create()
{
    return std::unique_ptr<Cryptography>(new Cryptography());
}

bool Cryptography::hasPrivateKey() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !keyRecord_.empty();
}

bool Cryptography::setPrivateKey(const std::string& keyText)
{
    const std::string record = utils::base64_decode(keyText);
    OaesContext aes;
    if (!aes.ctx)
        return false;
    const bool accepted = oaes_key_import(aes.ctx, bytes(record), record.size()) == OAES_RET_SUCCESS;
    std::lock_guard<std::mutex> lock(mutex_);
    // A rejected text also clears the key that was set before, so hasPrivateKey then returns
    // false. The import runs before the lock is taken, which keeps the locked part short.
    keyRecord_ = accepted ? record : std::string();
    return accepted;
}

std::string Cryptography::genPrivateKey()
{
    unsigned char key[32];
    if (RAND_bytes(key, sizeof key) != 1)
        return std::string();
    OaesContext aes;
    std::uint8_t record[256];
    std::size_t size = sizeof record;
    if (!aes.ctx || oaes_key_import_data(aes.ctx, key, sizeof key) != OAES_RET_SUCCESS ||
        oaes_key_export(aes.ctx, record, &size) != OAES_RET_SUCCESS)
        return std::string();
    const std::string text = utils::base64_encode(record, static_cast<unsigned int>(size));
    // Loading the new text through setPrivateKey proves that it can be read back, and also
    // replaces the current key. Store the returned text: values written from now on need it.
    return setPrivateKey(text) ? text : std::string();
}

std::string Cryptography::key() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (keyRecord_.size() <= kRecordHeader)
        return std::string();
    // Without the cast, a length byte above 127 could turn negative where char is signed and
    // become a huge count. The size check above also guarantees that byte 7 exists.
    return keyRecord_.substr(kRecordHeader, static_cast<unsigned char>(keyRecord_[7]));
}

std::string Cryptography::encodeString(const std::string& plain) const
{
    const std::string k = key();
    return k.empty() ? std::string() : encryptGcm(k, plain);
}

std::string Cryptography::decodeString(const std::string& stored) const
{
    const std::string k = key();
    if (stored.empty() || k.empty())
        return std::string();
    const char flag = stored[0];
    std::string data;
    // This form must be spelled exactly as written, while the older one below goes through the
    // lenient decoder.
    if (flag == '2')
        return decodeBase64Strict(stored.substr(1), data) ? decryptGcm(k, data) : std::string();
    // Only "0" and "1" were ever written in the older form.
    if (flag == '0' || flag == '1')
        return decryptLegacy(k, flag, utils::base64_decode(stored.substr(1)));
    return std::string();
}

} // namespace instagramcommunity
} // namespace velquor
