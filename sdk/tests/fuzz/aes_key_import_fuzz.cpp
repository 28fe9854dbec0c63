// Key blob import of arbitrary bytes: a refused blob leaves no key; an accepted
// one exports back with the same key bytes and encrypts and decrypts a message.

#include "velquor/oaes_lib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Aborts directly instead of using assert, so a failed check also stops builds that define NDEBUG.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    oaes_context_record* ctx = oaes_alloc();
    check(ctx != nullptr);
    // Puts a key in place first, so that a refused import has something to clear: the export must
    // then answer OAES_RET_NOKEY, not return the generated key.
    check(oaes_key_gen_128(ctx) == OAES_RET_SUCCESS);

    const oaes_ret ret = oaes_key_import(ctx, data, size);
    std::uint8_t blob[48];
    std::size_t blob_size = sizeof blob;
    const oaes_ret exported = oaes_key_export(ctx, blob, &blob_size);
    if (ret != OAES_RET_SUCCESS)
    {
        check(exported == OAES_RET_NOKEY);
    }
    else
    {
        check(exported == OAES_RET_SUCCESS && blob_size == size);
        // Bytes 6 and 8 to 15 are not compared, so an export may differ from the input there.
        check(std::memcmp(blob, data, 6) == 0 && blob[7] == data[7]);
        check(std::memcmp(blob + 16, data + 16, size - 16) == 0);

        // With its NUL the message has 21 bytes, not a multiple of 16, so padding is exercised
        // too.
        const std::uint8_t message[21] = "a message to encrypt";
        std::uint8_t cipher[32], plain[32];
        std::uint8_t iv[16] = {};
        std::size_t cipher_size = sizeof cipher;
        bool pad = false;
        check(oaes_encrypt(ctx, message, sizeof message, cipher, &cipher_size, iv, &pad) == OAES_RET_SUCCESS);
        // Decryption must start from the same IV as encryption, whatever the call left in the
        // buffer.
        std::memset(iv, 0, sizeof iv);
        std::size_t plain_size = sizeof plain;
        check(oaes_decrypt(ctx, cipher, cipher_size, plain, &plain_size, iv, pad) == OAES_RET_SUCCESS);
        check(plain_size == sizeof message && std::memcmp(plain, message, sizeof message) == 0);
    }
    oaes_free(&ctx);
    return 0;
}
