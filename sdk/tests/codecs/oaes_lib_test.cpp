/*
 * Checks an AES library in ECB and CBC mode, together with its key blobs, its random generator and
 * a hex dump. Tests get a context from make_context or context_with_key, and the Context pointer
 * frees it at the end of its scope. The encrypt and decrypt helpers return the library's result
 * code beside the data, so tests can examine failures too. In CBC mode the caller's IV buffer is
 * both input and output, so decryption has to start from a copy of the IV that encryption started
 * with. Expected data comes from known vectors or from OpenSSL with the library's own fill added
 * first.
 */
#include "velquor/oaes_lib.h"

#include "codec_test_support.h"
#include "velquor/rand.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace codec_test;

namespace
{

struct ContextDeleter
{
    // oaes_free wants the address of the pointer and sets it to null; here that changes only the
    // local parameter.
    void operator()(oaes_context_record* ctx) const { oaes_free(&ctx); }
};
using Context = std::unique_ptr<oaes_context_record, ContextDeleter>;

Context make_context()
{
    Context ctx(oaes_alloc());
    // The fatal ASSERT macros of GoogleTest work only in functions that return void, so the
    // helpers use EXPECT and carry on after a failure.
    EXPECT_TRUE(ctx);
    return ctx;
}

// The key length of 16, 24 or 32 bytes selects the AES variant. In CBC mode the null value makes
// the library choose an IV for the context, but the helpers below pass an IV of their own to each
// call.
Context context_with_key(const Bytes& key, oaes_option mode)
{
    Context ctx = make_context();
    EXPECT_EQ(OAES_RET_SUCCESS, oaes_key_import_data(ctx.get(), key.data(), key.size()));
    EXPECT_EQ(OAES_RET_SUCCESS, oaes_set_option(ctx.get(), mode, nullptr));
    return ctx;
}

struct Encrypted
{
    oaes_ret ret;
    Bytes data;
    bool pad;
};

// An empty vector may hold no buffer, and a null message is an argument error.
const std::uint8_t* bytes_of(const Bytes& b)
{
    // Static because its address is returned. It is used only with a length of 0, so the byte
    // itself is not part of a message.
    static const std::uint8_t none = 0;
    return b.empty() ? &none : b.data();
}

Encrypted encrypt(oaes_context_record* ctx, const Bytes& message, std::uint8_t* iv)
{
    // The first call has no output buffer and only asks for the size, for example 32 for a 17-byte
    // message. It must leave the IV as it is, or the second call would encrypt from the wrong
    // starting point.
    std::size_t size = 0;
    EXPECT_EQ(OAES_RET_SUCCESS,
              oaes_encrypt(ctx, bytes_of(message), message.size(), nullptr, &size, iv, nullptr));
    // pad starts as true, so a test that expects false knows the library has written it.
    Encrypted out{OAES_RET_SUCCESS, Bytes(size), true};
    // For an empty message the vector may have no buffer, and a null output would turn this call
    // into another size query.
    std::uint8_t none = 0;
    out.ret = oaes_encrypt(ctx, bytes_of(message), message.size(), size ? out.data.data() : &none, &size, iv,
                           &out.pad);
    EXPECT_EQ(out.data.size(), size);
    return out;
}

struct Decrypted
{
    oaes_ret ret;
    Bytes data; // the whole output buffer
    std::size_t size;
};

// The ciphertext does not say whether it was filled, so pad has to carry the flag that encryption
// returned. The size goes in as the buffer's capacity and comes back as the length of the message,
// while data keeps its full length so tests can look at the bytes behind the message.
Decrypted decrypt(oaes_context_record* ctx, const Bytes& cipher, std::uint8_t* iv, bool pad)
{
    Decrypted out{OAES_RET_SUCCESS, Bytes(cipher.size()), cipher.size()};
    std::uint8_t none = 0;
    out.ret = oaes_decrypt(ctx, bytes_of(cipher), cipher.size(), cipher.empty() ? &none : out.data.data(),
                           &out.size, iv, pad);
    return out;
}

Bytes key_blob(oaes_context_record* ctx)
{
    // As in encrypt, a call without a buffer gives the size first, and the second call writes the
    // blob.
    std::size_t size = 0;
    EXPECT_EQ(OAES_RET_SUCCESS, oaes_key_export(ctx, nullptr, &size));
    Bytes blob(size);
    EXPECT_EQ(OAES_RET_SUCCESS, oaes_key_export(ctx, blob.data(), &size));
    return blob;
}

bool has_key(oaes_context_record* ctx)
{
    std::size_t size = 0;
    // Only the size is asked for, so no buffer is needed. Any result other than OAES_RET_NOKEY
    // counts as having a key.
    return oaes_key_export(ctx, nullptr, &size) != OAES_RET_NOKEY;
}

// Our fill rule followed by OpenSSL's unpadded AES.
Bytes openssl_encrypt(const Bytes& key, bool cbc, const Bytes& iv, Bytes message)
{
    // A 17-byte message has a tail of 1, so the bytes 1 to 15 are added to reach 32. A tail of 0
    // adds nothing, which differs from PKCS#7 and is the reason a separate flag has to say whether
    // there is a fill.
    const std::size_t tail = message.size() % 16;
    for (std::size_t i = 1; tail && i <= 16 - tail; ++i)
        message.push_back(std::uint8_t(i));

    const EVP_CIPHER* cipher = nullptr;
    // A length other than 16 or 24 ends up at AES-256, so callers must pass 32 bytes for that
    // case.
    switch (key.size())
    {
    case 16:
        cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
        break;
    case 24:
        cipher = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
        break;
    default:
        cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
        break;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), cbc ? iv.data() : nullptr));
    // The fill is already in the message. With padding left on, OpenSSL would append more bytes
    // and the results could not match.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The spare block covers the most that OpenSSL may write beyond the input length.
    Bytes out(message.size() + 16);
    int n = 0, tail_n = 0;
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, message.data(), int(message.size())));
    EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail_n));
    out.resize(std::size_t(n + tail_n));
    return out;
}

} // namespace

TEST(Oaes, Fips197KnownAnswersInEcbMode)
{
    const struct
    {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        Context ctx = context_with_key(from_hex(c.key), option_ecb);
        // ECB does not use the IV, but the call has a parameter for it, so zeros are passed.
        std::uint8_t iv[16] = {};
        const Encrypted enc = encrypt(ctx.get(), from_hex(c.plain), iv);
        EXPECT_EQ(OAES_RET_SUCCESS, enc.ret);
        EXPECT_FALSE(enc.pad);
        EXPECT_EQ(c.cipher, hex(enc.data));

        const Decrypted dec = decrypt(ctx.get(), enc.data, iv, false);
        EXPECT_EQ(OAES_RET_SUCCESS, dec.ret);
        EXPECT_EQ(c.plain, hex(dec.data));
    }
}

TEST(Oaes, StepCallbackTracesTheCipher)
{
    // Only a lambda without captures converts to the plain function pointer the library takes, so
    // the trace must be static for the lambda to reach it. It is cleared before each traced run.
    static std::vector<std::string> trace;
    const oaes_step_cb record = [](const std::uint8_t state[16], const char* name, int round, void* user)
    {
        EXPECT_EQ(nullptr, user);
        trace.push_back(std::to_string(round) + " " + name + " " + hex(state, 16));
    };
    Context ctx = context_with_key(from_hex("000102030405060708090a0b0c0d0e0f"), option_ecb);
    // The option's value is a const void pointer, so the callback is cast to that type on its way
    // in.
    ASSERT_EQ(OAES_RET_SUCCESS,
              oaes_set_option(ctx.get(), option_step_on, reinterpret_cast<const void*>(record)));
    std::uint8_t iv[16] = {};

    trace.clear();
    const Encrypted enc = encrypt(ctx.get(), from_hex("00112233445566778899aabbccddeeff"), iv);
    ASSERT_EQ(OAES_RET_SUCCESS, enc.ret);
    // Round 0: input, k_sch, k_add; rounds 1-9 five steps; round 10 without m_col; output.
    ASSERT_EQ(3u + 9 * 5 + 4 + 1, trace.size());
    EXPECT_EQ("0 input 00112233445566778899aabbccddeeff", trace[0]);
    EXPECT_EQ("0 k_sch 000102030405060708090a0b0c0d0e0f", trace[1]);
    // k_add is the state XORed with the round key: 11 ^ 01 = 10 and 22 ^ 02 = 20.
    EXPECT_EQ("0 k_add 00102030405060708090a0b0c0d0e0f0", trace[2]);
    EXPECT_EQ("1 s_box 63cab7040953d051cd60e0e7ba70e18c", trace[3]);
    // The state is stored column by column, so shifting the rows picks bytes 0, 5, 10 and 15 of
    // the s_box line for the first column: 63, 53, e0, 8c.
    EXPECT_EQ("1 s_row 6353e08c0960e104cd70b751bacad0e7", trace[4]);
    EXPECT_EQ("1 m_col 5f72641557f5bc92f7be3b291db9f91a", trace[5]);
    EXPECT_EQ("1 k_sch d6aa74fdd2af72fadaa678f1d6ab76fe", trace[6]);
    // Rounds 0 to 9 take the first 3 + 9 * 5 = 48 entries, so round 10 has s_box at 48, s_row at
    // 49 and k_sch at 50.
    EXPECT_EQ("10 k_sch 13111d7fe3944a17f307a78b4d2b30c5", trace[50]);
    EXPECT_EQ("10 output 69c4e0d86a7b0430d8cdb78070b4c55a", trace.back());

    trace.clear();
    const Decrypted dec = decrypt(ctx.get(), enc.data, iv, false);
    ASSERT_EQ(OAES_RET_SUCCESS, dec.ret);
    ASSERT_EQ(3u + 9 * 5 + 4 + 1, trace.size());
    // Decryption uses the round keys in reverse: its round 0 takes the key that encryption used in
    // round 10, and its round 10 takes the original key.
    EXPECT_EQ("0 iinput 69c4e0d86a7b0430d8cdb78070b4c55a", trace[0]);
    EXPECT_EQ("0 ik_sch 13111d7fe3944a17f307a78b4d2b30c5", trace[1]);
    EXPECT_EQ("1 is_row 7a9f102789d5f50b2beffd9f3dca4ea7", trace[3]);
    EXPECT_EQ("1 is_box bd6e7c3df2b5779e0b61216e8b10b689", trace[4]);
    EXPECT_EQ("10 ik_sch 000102030405060708090a0b0c0d0e0f", trace[50]);
    EXPECT_EQ("10 ioutput 00112233445566778899aabbccddeeff", trace.back());

    // Turning the callback on with a null pointer is refused, but it also switches stepping off.
    // The options and the empty trace after the next encryption confirm this.
    ASSERT_EQ(OAES_RET_ARG3, oaes_set_option(ctx.get(), option_step_on, nullptr));
    EXPECT_EQ(option_ecb | option_step_off, ctx->options);
    trace.clear();
    encrypt(ctx.get(), from_hex("00112233445566778899aabbccddeeff"), iv);
    EXPECT_TRUE(trace.empty());
}

TEST(Oaes, MatchesOpenSslOnRandomKeysAndData)
{
    std::mt19937 rng(4);
    // Three key sizes, two modes and eleven lengths give 66 combinations, with lengths just below,
    // on and just above a block edge among them.
    for (std::size_t key_size : {16, 24, 32})
        for (bool cbc : {false, true})
            for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1024, 4099})
            {
                SCOPED_TRACE(testing::Message() << key_size << (cbc ? " cbc " : " ecb ") << length);
                const Bytes key = random_bytes(rng, key_size);
                const Bytes message = random_bytes(rng, length);
                const Bytes start_iv = random_bytes(rng, 16);
                Context ctx = context_with_key(key, cbc ? option_cbc : option_ecb);

                // A copy is used because encryption may change the buffer, while start_iv is still
                // needed for OpenSSL and for decryption.
                Bytes iv = start_iv;
                const Encrypted enc = encrypt(ctx.get(), message, iv.data());
                ASSERT_EQ(OAES_RET_SUCCESS, enc.ret);
                EXPECT_EQ(length % 16 != 0, enc.pad);
                EXPECT_EQ(openssl_encrypt(key, cbc, start_iv, message), enc.data);
                // CBC leaves the last cipher block in the IV; ECB does not touch it.
                const Bytes expected_iv =
                    cbc && length ? Bytes(enc.data.end() - 16, enc.data.end()) : start_iv;
                EXPECT_EQ(expected_iv, iv);

                // The buffer now holds the last cipher block in CBC mode, so it is set back before
                // decrypting.
                iv = start_iv;
                const Decrypted dec = decrypt(ctx.get(), enc.data, iv.data(), enc.pad);
                ASSERT_EQ(OAES_RET_SUCCESS, dec.ret);
                // For 17 bytes of message the ciphertext has 32, and removing the fill brings the
                // size back to 17.
                ASSERT_EQ(length, dec.size);
                EXPECT_EQ(message, Bytes(dec.data.begin(), dec.data.begin() + long(length)));
                // The fill is zeroed in the output.
                EXPECT_EQ(Bytes(enc.data.size() - length, 0),
                          Bytes(dec.data.begin() + long(length), dec.data.end()));
            }
}

TEST(Oaes, SizesAndFillFlag)
{
    const struct
    {
        std::size_t length;
        std::size_t cipher_size;
        bool pad;
    } cases[] = {{0, 0, false},   {1, 16, true},  {15, 16, true},
                 {16, 16, false}, {17, 32, true}, {32, 32, false}};
    std::mt19937 rng(5);
    Context ctx = context_with_key(random_bytes(rng, 32), option_cbc);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        std::uint8_t iv[16] = {};
        const Encrypted enc = encrypt(ctx.get(), random_bytes(rng, c.length), iv);
        EXPECT_EQ(OAES_RET_SUCCESS, enc.ret);
        EXPECT_EQ(c.cipher_size, enc.data.size());
        EXPECT_EQ(c.pad, enc.pad);
    }
}

TEST(Oaes, DecryptWithoutFillFlagKeepsTheFill)
{
    std::mt19937 rng(6);
    Context ctx = context_with_key(random_bytes(rng, 32), option_cbc);
    const Bytes message = random_bytes(rng, 17);
    std::uint8_t iv[16] = {};
    const Encrypted enc = encrypt(ctx.get(), message, iv);
    ASSERT_TRUE(enc.pad);

    // Encryption left its last cipher block here, so the zeros it started with have to be
    // restored.
    std::memset(iv, 0, sizeof iv);
    const Decrypted dec = decrypt(ctx.get(), enc.data, iv, false);
    ASSERT_EQ(OAES_RET_SUCCESS, dec.ret);
    EXPECT_EQ(32u, dec.size);
    // The 17 message bytes are followed by the fill 1, 2, ... 15, and without the flag all 32
    // bytes count as message.
    Bytes expected = message;
    for (std::uint8_t i = 1; i <= 15; ++i)
        expected.push_back(i);
    EXPECT_EQ(expected, dec.data);
}

TEST(Oaes, CbcCallsChainThroughTheSharedIv)
{
    std::mt19937 rng(7);
    const Bytes key = random_bytes(rng, 16);
    const Bytes first = random_bytes(rng, 32);
    const Bytes second = random_bytes(rng, 48);
    Context ctx = context_with_key(key, option_cbc);

    // Both calls use this buffer: the first leaves its last cipher block in it, and the second
    // continues from there. The join matches a single 80-byte encryption only because the first
    // part is 32 bytes, whole blocks, and so gets no fill in the middle.
    Bytes iv(16, 0x5a);
    Bytes joined = encrypt(ctx.get(), first, iv.data()).data;
    const Bytes tail = encrypt(ctx.get(), second, iv.data()).data;
    joined.insert(joined.end(), tail.begin(), tail.end());

    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(openssl_encrypt(key, true, Bytes(16, 0x5a), both), joined);
}

TEST(Oaes, BadFillIsRefusedAndLeavesTheDecryptedBytes)
{
    // A correct fill counts up from 1, and its last byte is its length, from 1 to 15. 0 and 16 are
    // outside that range. A last byte of 5 calls for 01 02 03 04 05, but the third case has 04 in
    // the middle; a last byte of 4 calls for 01 02 03 04, but the fourth case starts at 02.
    const struct
    {
        const char* name;
        const char* last_block;
    } cases[] = {
        {"last byte 0", "00112233445566778899aabbccddee00"},
        {"last byte 16", "0102030405060708090a0b0c0d0e0f10"},
        {"broken count", "00112233445566778899aa0102040405"},
        {"fill starts at 2", "00112233445566778899aabb02030404"},
    };
    std::mt19937 rng(8);
    Context ctx = context_with_key(random_bytes(rng, 16), option_ecb);
    std::uint8_t iv[16] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Two whole blocks are encrypted, so the library adds no fill of its own and the chosen
        // block is what decryption reads as one.
        Bytes plain = random_bytes(rng, 16);
        const Bytes last = from_hex(c.last_block);
        plain.insert(plain.end(), last.begin(), last.end());
        const Encrypted enc = encrypt(ctx.get(), plain, iv);

        const Decrypted dec = decrypt(ctx.get(), enc.data, iv, true);
        EXPECT_EQ(OAES_RET_HEADER, dec.ret);
        EXPECT_EQ(32u, dec.size);
        EXPECT_EQ(plain, dec.data);
    }

    // An empty ciphertext has no fill to read.
    const Decrypted empty = decrypt(ctx.get(), Bytes(), iv, true);
    EXPECT_EQ(OAES_RET_HEADER, empty.ret);
    EXPECT_EQ(0u, empty.size);
}

TEST(Oaes, CallErrors)
{
    std::mt19937 rng(9);
    Context keyless = make_context();
    Context ctx = context_with_key(random_bytes(rng, 16), option_cbc);
    const Bytes message = random_bytes(rng, 17);
    Bytes out(32);
    std::uint8_t iv[16] = {};
    bool pad = false;

    // The size goes in as the capacity and comes back as the need. 17 bytes fill up to 32, so 31
    // is refused and size becomes 32, large enough for the calls that follow.
    std::size_t size = 31;
    EXPECT_EQ(OAES_RET_BUF, oaes_encrypt(ctx.get(), message.data(), 17, out.data(), &size, iv, &pad));
    EXPECT_EQ(32u, size);
    // Message, buffer and IV are all usable here, so the absent key is what gets reported.
    EXPECT_EQ(OAES_RET_NOKEY, oaes_encrypt(keyless.get(), message.data(), 17, out.data(), &size, iv, &pad));
    EXPECT_EQ(OAES_RET_ARG6, oaes_encrypt(ctx.get(), message.data(), 17, out.data(), &size, nullptr, &pad));
    EXPECT_EQ(OAES_RET_ARG7, oaes_encrypt(ctx.get(), message.data(), 17, out.data(), &size, iv, nullptr));

    size = 32;
    // 15 bytes are not a whole number of blocks, so this cannot be a ciphertext.
    EXPECT_EQ(OAES_RET_ARG3, oaes_decrypt(ctx.get(), out.data(), 15, out.data(), &size, iv, false));
    size = 16;
    EXPECT_EQ(OAES_RET_BUF, oaes_decrypt(ctx.get(), out.data(), 32, out.data(), &size, iv, false));
    EXPECT_EQ(32u, size);
    EXPECT_EQ(OAES_RET_NOKEY, oaes_decrypt(keyless.get(), out.data(), 32, out.data(), &size, iv, false));
    // The field is written directly because oaes_set_option refuses the two modes together.
    // Decryption must notice the contradiction itself.
    ctx->options = option_ecb | option_cbc;
    EXPECT_EQ(OAES_RET_HEADER, oaes_decrypt(ctx.get(), out.data(), 32, out.data(), &size, iv, false));
}

TEST(Oaes, KeyBlobRoundTrip)
{
    for (auto gen : {oaes_key_gen_128, oaes_key_gen_192, oaes_key_gen_256})
    {
        Context source = make_context();
        ASSERT_EQ(OAES_RET_SUCCESS, gen(source.get()));
        const Bytes blob = key_blob(source.get());
        // A blob is a 16-byte header followed by the key, so blobs of 32, 40 and 48 bytes hold
        // keys of 16, 24 and 32.
        const std::size_t key_size = blob.size() - 16;
        SCOPED_TRACE(key_size);
        // Going by the import cases below, the header starts with four bytes of magic, then
        // version and type, then a byte that import does not check. Byte 7 gives the key length,
        // and the remaining eight are written as zero.
        EXPECT_EQ("4f414553010100", hex(blob.data(), 7));
        EXPECT_EQ(key_size, blob[7]);
        EXPECT_EQ("0000000000000000", hex(blob.data() + 8, 8));

        std::size_t size = key_size;
        Bytes bare(key_size);
        ASSERT_EQ(OAES_RET_SUCCESS, oaes_key_export_data(source.get(), bare.data(), &size));
        EXPECT_EQ(Bytes(blob.begin() + 16, blob.end()), bare);

        Context target = make_context();
        ASSERT_EQ(OAES_RET_SUCCESS, oaes_key_import(target.get(), blob.data(), blob.size()));
        // Each encryption advances its IV, so the two contexts need separate buffers with equal
        // contents; with a shared one the second would start from a different block.
        Bytes iv1(16, 1), iv2(16, 1);
        const Bytes message(40, 'x');
        EXPECT_EQ(encrypt(source.get(), message, iv1.data()).data,
                  encrypt(target.get(), message, iv2.data()).data);

        // One byte too little is refused, and size then holds the length that is needed.
        size = blob.size() - 1;
        Bytes small(size);
        EXPECT_EQ(OAES_RET_BUF, oaes_key_export(source.get(), small.data(), &size));
        EXPECT_EQ(blob.size(), size);
    }

    Context keyless = make_context();
    std::size_t size = 64;
    Bytes out(size);
    EXPECT_EQ(OAES_RET_NOKEY, oaes_key_export(keyless.get(), out.data(), &size));
}

TEST(Oaes, KeyBlobImportRefusals)
{
    std::mt19937 rng(10);
    const auto blob_for = [&](std::size_t key_size)
    {
        Bytes blob = from_hex("4f41455301010000"
                              "0000000000000000");
        // The header text above has 0 for the key length, so the real one is filled in here;
        // individual cases then damage the finished blob.
        blob[7] = std::uint8_t(key_size);
        const Bytes key = random_bytes(rng, key_size);
        blob.insert(blob.end(), key.begin(), key.end());
        return blob;
    };
    // A length byte other than 16, 24 or 32 is a header error. A permitted length that disagrees
    // with the blob's size is an argument error: a 48-byte blob carries a 32-byte key, so saying
    // 24 gives OAES_RET_ARG3.
    const struct
    {
        const char* name;
        std::size_t key_size;
        std::size_t offset; // byte to change, or npos
        std::uint8_t value;
        std::size_t resize; // 0 keeps the length
        oaes_ret expected;
    } cases[] = {
        {"valid 128", 16, std::string::npos, 0, 0, OAES_RET_SUCCESS},
        {"valid 192", 24, std::string::npos, 0, 0, OAES_RET_SUCCESS},
        {"valid 256", 32, std::string::npos, 0, 0, OAES_RET_SUCCESS},
        {"byte 6 not checked", 16, 6, 0x77, 0, OAES_RET_SUCCESS},
        {"bytes 8-15 not checked", 32, 12, 0xff, 0, OAES_RET_SUCCESS},
        {"wrong magic", 16, 0, 'o', 0, OAES_RET_HEADER},
        {"wrong magic end", 32, 3, 'T', 0, OAES_RET_HEADER},
        {"version 2", 16, 4, 2, 0, OAES_RET_HEADER},
        {"version 0", 16, 4, 0, 0, OAES_RET_HEADER},
        {"type 2", 24, 5, 2, 0, OAES_RET_HEADER},
        {"key length byte 20", 32, 7, 20, 0, OAES_RET_HEADER},
        {"key length byte 0", 16, 7, 0, 0, OAES_RET_HEADER},
        {"48 bytes saying 24", 32, 7, 24, 0, OAES_RET_ARG3},
        {"32 bytes saying 32", 16, 7, 32, 0, OAES_RET_ARG3},
        {"33 bytes", 16, std::string::npos, 0, 33, OAES_RET_ARG3},
        {"header only", 16, std::string::npos, 0, 16, OAES_RET_ARG3},
        {"64 bytes", 32, std::string::npos, 0, 64, OAES_RET_ARG3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes blob = blob_for(c.key_size);
        if (c.offset != std::string::npos)
            blob[c.offset] = c.value;
        // Growing the blob appends zeros and cutting it drops the end, while byte 7 still gives
        // the original key length.
        if (c.resize)
            blob.resize(c.resize);
        // Start from a working key: a refused blob must not leave it in place.
        Context ctx = make_context();
        ASSERT_EQ(OAES_RET_SUCCESS, oaes_key_gen_128(ctx.get()));
        EXPECT_EQ(c.expected, oaes_key_import(ctx.get(), blob.data(), blob.size()));
        EXPECT_EQ(c.expected == OAES_RET_SUCCESS, has_key(ctx.get()));
    }

    Context ctx = make_context();
    EXPECT_EQ(OAES_RET_ARG1, oaes_key_import(nullptr, blob_for(16).data(), 32));
    EXPECT_EQ(OAES_RET_ARG2, oaes_key_import(ctx.get(), nullptr, 32));
    const Bytes bare = random_bytes(rng, 20);
    EXPECT_EQ(OAES_RET_ARG3, oaes_key_import_data(ctx.get(), bare.data(), bare.size()));
}

TEST(Oaes, OptionsAndContextIv)
{
    Context ctx = make_context();
    // A new context starts in CBC mode with the step callback off.
    EXPECT_EQ(option_cbc | option_step_off, ctx->options);

    const Bytes fixed(16, 0xab);
    // For CBC the value is a 16-byte IV, which is copied into the context.
    ASSERT_EQ(OAES_RET_SUCCESS, oaes_set_option(ctx.get(), option_cbc, fixed.data()));
    EXPECT_EQ(fixed, Bytes(ctx->iv, ctx->iv + 16));

    // Choosing ECB replaces the CBC bit, keeps the step bit and clears the context's IV to zeros.
    ASSERT_EQ(OAES_RET_SUCCESS, oaes_set_option(ctx.get(), option_ecb, nullptr));
    EXPECT_EQ(option_ecb | option_step_off, ctx->options);
    EXPECT_EQ(Bytes(16, 0), Bytes(ctx->iv, ctx->iv + 16));

    // CBC without a value draws a random IV. It could equal sixteen zeros only with a chance of 1
    // in 2 to the 128.
    ASSERT_EQ(OAES_RET_SUCCESS, oaes_set_option(ctx.get(), option_cbc, nullptr));
    EXPECT_EQ(option_cbc | option_step_off, ctx->options);
    EXPECT_NE(Bytes(16, 0), Bytes(ctx->iv, ctx->iv + 16));

    EXPECT_EQ(OAES_RET_ARG2, oaes_set_option(ctx.get(), 16, nullptr));
    EXPECT_EQ(OAES_RET_ARG2, oaes_set_option(ctx.get(), option_ecb | option_cbc, nullptr));
    EXPECT_EQ(OAES_RET_ARG1, oaes_set_option(nullptr, option_ecb, nullptr));
}

TEST(Oaes, IvAndKeyAreTheGeneratorsNextBytes)
{
    Context ctx = make_context();
    // The IV took the first 16 results of the fresh batch, counting down from its end.
    ASSERT_EQ(unsigned(RANDSIZ - 16), ctx->rctx->randcnt);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::uint8_t(ctx->rctx->randrsl[RANDSIZ - 1 - i]), ctx->iv[i]) << i;

    // The copy is taken before the key is drawn, so it yields the same values without advancing
    // the context's own generator.
    randctx copy = *ctx->rctx;
    ASSERT_EQ(OAES_RET_SUCCESS, oaes_key_gen_256(ctx.get()));

    // Each key byte is the low byte of one generator result, in the order drawn, so a 256-bit key
    // uses up 32 results.
    Bytes drawn;
    for (int i = 0; i < 32; ++i)
        drawn.push_back(std::uint8_t(rand_next(&copy)));
    std::size_t size = 32;
    Bytes key(32);
    ASSERT_EQ(OAES_RET_SUCCESS, oaes_key_export_data(ctx.get(), key.data(), &size));
    EXPECT_EQ(drawn, key);

    // Each context seeds itself from the system: no two agree.
    Context other = make_context();
    EXPECT_NE(Bytes(ctx->iv, ctx->iv + 16), Bytes(other->iv, other->iv + 16));
}

TEST(Isaac, ZeroSeedGivesTheReferenceSequence)
{
    // The braces set the whole state to zero, and that zeroed state is what the generator is
    // seeded from. The words compared are those that the explicit isaac call leaves in randrsl.
    randctx ctx{};
    randinit(&ctx, true);
    isaac(&ctx);
    EXPECT_EQ("f650e4c8e448e96d98db2fb4f5fad54f433f1afbedec154ad837048746ca4f9a",
              [&]
              {
                  std::string out;
                  // Eight hex digits and the closing zero. The format keeps leading zeros, so
                  // eight words always give the 64 characters compared.
                  char word[9];
                  for (int i = 0; i < 8; ++i)
                  {
                      std::snprintf(word, sizeof word, "%08x", ctx.randrsl[i]);
                      out += word;
                  }
                  return out;
              }());
}

TEST(Oaes, HexDump)
{
    // Each byte takes three characters, and each full group of 16 adds a line break after its last
    // space. 18 bytes make 18 * 3 + 1 = 55 characters, and the size also counts the closing zero,
    // which gives 56.
    const struct
    {
        std::size_t count;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "00 "},
        {16, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"},
        {18, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n10 11 "},
    };
    Bytes data(18);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        std::size_t size = 0;
        ASSERT_EQ(OAES_RET_SUCCESS, oaes_sprintf(nullptr, &size, data.data(), c.count));
        EXPECT_EQ(std::strlen(c.text) + 1, size);
        // The question marks show that every character, including the closing zero, was written by
        // the call.
        std::string out(size, '?');
        ASSERT_EQ(OAES_RET_SUCCESS, oaes_sprintf(&out[0], &size, data.data(), c.count));
        EXPECT_EQ(std::string(c.text) + '\0', out);

        // Without room for the closing zero the call must be refused.
        size -= 1;
        EXPECT_EQ(OAES_RET_BUF, oaes_sprintf(&out[0], &size, data.data(), c.count));
    }
}

TEST(Oaes, Free)
{
    oaes_context_record* ctx = oaes_alloc();
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(OAES_RET_SUCCESS, oaes_key_gen_128(ctx));
    // Freeing also sets the caller's pointer to null, so a second call with the same variable
    // finds nothing to free and still succeeds. Passing no variable at all is the argument error.
    EXPECT_EQ(OAES_RET_SUCCESS, oaes_free(&ctx));
    EXPECT_EQ(nullptr, ctx);
    EXPECT_EQ(OAES_RET_SUCCESS, oaes_free(&ctx));
    EXPECT_EQ(OAES_RET_ARG1, oaes_free(nullptr));
}
