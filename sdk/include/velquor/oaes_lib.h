#pragma once

// A small AES library (FIPS-197): AES-128/192/256 keys, ECB and CBC over byte
// buffers with its own padding rule, and a key blob for storing keys.
// Every function but oaes_alloc reports through an oaes_ret code and never throws.

#include <cstddef>
#include <cstdint>

struct randctx;

constexpr std::size_t OAES_BLOCK_SIZE = 16;

// Result codes. OAES_RET_ARG1 .. OAES_RET_ARG7 name the argument that is missing or invalid.
enum oaes_ret : int
{
    OAES_RET_SUCCESS = 0,
    OAES_RET_UNKNOWN = 1, // key expansion failed, or a block was processed without a key
    OAES_RET_ARG1 = 2,
    OAES_RET_ARG2 = 3,
    OAES_RET_ARG3 = 4,
    OAES_RET_ARG4 = 5,
    OAES_RET_ARG5 = 6,
    OAES_RET_ARG6 = 7,
    OAES_RET_ARG7 = 8,
    OAES_RET_NOKEY = 9,
    OAES_RET_MEM = 10,
    OAES_RET_BUF = 11,
    OAES_RET_HEADER = 12, // bad header, bad padding or an invalid option set
};

// Option flags, one 16-bit set.
using oaes_option = std::uint16_t;
constexpr oaes_option option_ecb = 1;
constexpr oaes_option option_cbc = 2;
constexpr oaes_option option_step_on = 4;
constexpr oaes_option option_step_off = 8;

// Called at each step of the cipher with the 16-byte state, the step's name
// ("input", "k_sch", ... / "iinput", "ik_sch", ...), the round and a null user pointer.
using oaes_step_cb = void (*)(const std::uint8_t state[16], const char* step_name, int step_count,
                              void* user_data);

struct oaes_key_record
{
    std::size_t data_len; // 16, 24 or 32
    std::uint8_t data[32];
    std::size_t exp_data_len; // (key_base + 7) * 16
    std::uint8_t exp_data[240];
    std::size_t num_keys; // key_base + 7 round keys
    std::size_t key_base; // Nk, the key length in 32-bit words
};

struct oaes_context_record
{
    randctx* rctx;
    oaes_step_cb step_cb;
    oaes_key_record* key;
    oaes_option options;
    std::uint8_t iv[OAES_BLOCK_SIZE];
};

// A new context in CBC mode with a random IV and no key; null when memory or
// the system's random source fails.
oaes_context_record* oaes_alloc();
oaes_ret oaes_free(oaes_context_record** ctx);

// `value`: the 16-byte IV for option_cbc (null draws one), the callback for option_step_on.
oaes_ret oaes_set_option(oaes_context_record* ctx, oaes_option option, const void* value);

oaes_ret oaes_key_gen_128(oaes_context_record* ctx);
oaes_ret oaes_key_gen_192(oaes_context_record* ctx);
oaes_ret oaes_key_gen_256(oaes_context_record* ctx);

// Key blob: "OAES", version 1, type 1, 0, key length, 8 zero bytes, then the key.
// `data_len` holds the room on entry and the size needed on return; a null `data`
// only reports the size.
oaes_ret oaes_key_export(oaes_context_record* ctx, std::uint8_t* data, std::size_t* data_len);
oaes_ret oaes_key_export_data(oaes_context_record* ctx, std::uint8_t* data, std::size_t* data_len);

// A rejected key leaves the context without a key.
oaes_ret oaes_key_import(oaes_context_record* ctx, const std::uint8_t* data, std::size_t data_len);
oaes_ret oaes_key_import_data(oaes_context_record* ctx, const std::uint8_t* data, std::size_t data_len);

// Output is `m_len` rounded up to whole blocks; a last partial block of n bytes is
// completed with the bytes 1, 2, ..., 16 - n and `pad` tells whether that happened.
// In CBC mode `iv` is left holding the last ciphertext block.
oaes_ret oaes_encrypt(oaes_context_record* ctx, const std::uint8_t* m, std::size_t m_len, std::uint8_t* c,
                      std::size_t* c_len, std::uint8_t iv[16], bool* pad);

// With `pad` set, checks and strips the padding that oaes_encrypt added.
oaes_ret oaes_decrypt(oaes_context_record* ctx, const std::uint8_t* c, std::size_t c_len, std::uint8_t* m,
                      std::size_t* m_len, std::uint8_t iv[16], bool pad);

// Hex dump: "xx " per byte, a line break after every 16th, NUL-terminated.
oaes_ret oaes_sprintf(char* buf, std::size_t* buf_len, const std::uint8_t* data, std::size_t data_len);
