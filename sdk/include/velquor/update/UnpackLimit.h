#pragma once

// How much an update package may unpack to. The feed's MD5 is its only
// seal, so a package that unpacks to far more than any real copy of the
// program (a few hundred MB) is refused before it fills the disk.

#include <cstdint>

namespace velquor
{
namespace update
{

// The largest unpacked total, whatever room the target has.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(4) << 30;
// Room always left free on the target's file system.
constexpr std::uint64_t kKeptFreeBytes = std::uint64_t(100) << 20;

} // namespace update
} // namespace velquor
