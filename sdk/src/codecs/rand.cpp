/*
 * Implements the ISAAC pseudo-random generator, which turns an internal memory of RANDSIZ words
 * into a batch of as many results per call. randinit must come first; it spreads the seed over the
 * memory and produces the first batch. With the flag set, randrsl serves as the seed on entry, and
 * in either case it holds results afterwards.
 */
#include "velquor/rand.h"

namespace
{

inline std::uint32_t ind(const std::uint32_t* mm, std::uint32_t x)
{
    // The mask works as a modulo only because RANDSIZ is a power of two.
    return mm[(x >> 2) & (RANDSIZ - 1)];
}

// clang-format off
struct Mixer
{
    std::uint32_t a, b, c, d, e, f, g, h;

    void mix()
    {
        a ^= b << 11; d += a; b += c;
        b ^= c >> 2;  e += b; c += d;
        c ^= d << 8;  f += c; d += e;
        d ^= e >> 16; g += d; e += f;
        e ^= f << 10; h += e; f += g;
        f ^= g >> 4;  a += f; g += h;
        g ^= h << 8;  b += g; h += a;
        h ^= a >> 9;  c += h; a += b;
    }

    void add(const std::uint32_t* w)
    {
        a += w[0]; b += w[1]; c += w[2]; d += w[3];
        e += w[4]; f += w[5]; g += w[6]; h += w[7];
    }

    void store(std::uint32_t* w) const
    {
        w[0] = a; w[1] = b; w[2] = c; w[3] = d;
        w[4] = e; w[5] = f; w[6] = g; w[7] = h;
    }
};
// clang-format on

} // namespace

void isaac(randctx* ctx)
{
    std::uint32_t* const mm = ctx->randmem;
    std::uint32_t* r = ctx->randrsl;
    std::uint32_t a = ctx->randa;
    // The counter goes up with each batch and feeds into b.
    std::uint32_t b = ctx->randb + (++ctx->randc);

    auto step = [&](std::uint32_t mixed, int i, int i2)
    {
        const std::uint32_t x = mm[i];
        a = mixed + mm[i2];
        const std::uint32_t y = ind(mm, x) + a + b;
        mm[i] = y;
        // Read after mm[i] is stored, so the lookup can hit the word just written.
        b = ind(mm, y >> RANDSIZL) + x;
        r[i] = b;
    };

    constexpr int half = RANDSIZ / 2;
    for (int i = 0; i < RANDSIZ; i += 4)
    {
        // The partner index runs half the memory ahead and wraps: at i = half it is 0.
        const int i2 = (i + half) & (RANDSIZ - 1);
        step(a ^ (a << 13), i, i2);
        step(a ^ (a >> 6), i + 1, i2 + 1);
        step(a ^ (a << 2), i + 2, i2 + 2);
        step(a ^ (a >> 16), i + 3, i2 + 3);
    }
    ctx->randb = b;
    ctx->randa = a;
}

void randinit(randctx* ctx, bool flag)
{
    ctx->randa = ctx->randb = ctx->randc = 0;
    const std::uint32_t golden = 0x9e3779b9u;
    Mixer m{golden, golden, golden, golden, golden, golden, golden, golden};
    for (int i = 0; i < 4; ++i)
        m.mix();

    for (int i = 0; i < RANDSIZ; i += 8)
    {
        if (flag)
            m.add(ctx->randrsl + i);
        m.mix();
        m.store(ctx->randmem + i);
    }
    if (flag)
    {
        // A second pass so that every seed word affects every memory word.
        for (int i = 0; i < RANDSIZ; i += 8)
        {
            m.add(ctx->randmem + i);
            m.mix();
            m.store(ctx->randmem + i);
        }
    }
    // Overwrites randrsl, so the seed must have been absorbed by now.
    isaac(ctx);
    ctx->randcnt = RANDSIZ;
}
