#pragma once

// Shared by the codec tests: deterministic random bytes and hex text.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace codec_test
{

using Bytes = std::vector<std::uint8_t>;

inline Bytes random_bytes(std::mt19937& rng, std::size_t n)
{
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(n);
    for (auto& b : out)
        b = std::uint8_t(byte(rng));
    return out;
}

inline std::string hex(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
    {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string hex(const Bytes& b)
{
    return hex(b.data(), b.size());
}

inline Bytes from_hex(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Lengths around every block boundary up to a few blocks, then some large ones.
inline std::vector<std::size_t> interesting_lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (std::size_t n : {255, 256, 257, 1000, 4096 + 13, 65536, 100003})
        lengths.push_back(n);
    return lengths;
}

} // namespace codec_test
