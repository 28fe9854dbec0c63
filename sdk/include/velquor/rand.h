#pragma once

// ISAAC (Bob Jenkins), 32-bit words, 256 results per batch.

#include <cstdint>

constexpr int RANDSIZL = 8;
constexpr int RANDSIZ = 1 << RANDSIZL;

struct randctx
{
    std::uint32_t randcnt; // results of the current batch not yet used
    std::uint32_t randrsl[RANDSIZ];
    std::uint32_t randmem[RANDSIZ];
    std::uint32_t randa;
    std::uint32_t randb;
    std::uint32_t randc;
};

// With `flag` set, mixes the words in randrsl into the state as the seed.
// Leaves a fresh batch in randrsl with all of it unused.
void randinit(randctx* ctx, bool flag);

// Generates the next 256 results into randrsl.
void isaac(randctx* ctx);

// The next result; a batch is used from its last word to its first.
inline std::uint32_t rand_next(randctx* ctx)
{
    if (ctx->randcnt == 0)
    {
        isaac(ctx);
        ctx->randcnt = RANDSIZ;
    }
    return ctx->randrsl[--ctx->randcnt];
}
