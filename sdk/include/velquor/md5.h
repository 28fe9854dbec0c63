#pragma once

// MD5 message digest (RFC 1321), fed incrementally.

#include <cstdint>

struct md5_context
{
    std::uint32_t count[2]; // message length in bits, low word first
    std::uint32_t abcd[4];  // chaining words A, B, C, D
    std::uint8_t buf[64];   // unfinished block
};

// Starts a new message; a context must be set up again before it hashes another one.
void md5_init(md5_context* state);

// Feeds `nbytes` bytes of any alignment; a count of 0 or less does nothing.
void md5_append(md5_context* state, const void* data, int nbytes);

// Pads the message and writes the 16-byte digest.
void md5_finish(md5_context* state, std::uint8_t digest[16]);
