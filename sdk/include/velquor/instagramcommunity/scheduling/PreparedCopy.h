#pragma once

// What intake knows of the prepared copy of a photo it stored: enough to
// tell, at publication time, that the file is still the one that passed the
// checks, without decoding it again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velquor
{
namespace instagramcommunity
{

struct PreparedCopy
{
    std::uint64_t size = 0;
    std::array<unsigned char, 32> sha256{};
    int width = 0;
    int height = 0;

    // Throws std::runtime_error when the digest cannot be made.
    static PreparedCopy of(const unsigned char* bytes, std::size_t size, int width, int height);
    // The size first: a changed length needs no digest.
    bool matches(const unsigned char* bytes, std::size_t size) const;
    // The same for a file read piece by piece; false when it cannot be read.
    bool matchesFile(const std::string& path) const;
};

} // namespace instagramcommunity
} // namespace velquor
