#pragma once

// Extracts a 7z update package below a folder, synchronously on the
// caller's thread, streaming each entry to its file (no solid block is held
// in memory). Entry names that would leave the folder, and link entries,
// are refused.

#include <cstdint>
#include <string>

#include <velquor/update/UnpackLimit.h>

namespace velquor
{
namespace lzmacxx
{

// Called on the extracting thread.
class DecodeDelegate
{
public:
    // Share of entries done, 0 to 100.
    virtual void decodeProgress(double percent) = 0;
    // True stops the extraction after the current entry.
    virtual bool decodeCheckInterrupt() = 0;
    // One text per failure, before the error number is returned.
    virtual void decodeErrorMessage(const std::string& message) = 0;

protected:
    ~DecodeDelegate() = default;
};

class Decoder
{
public:
    // 0 all extracted; 1 interrupted; 2 the archive not opened or read, or
    // an entry not decoded; 3 a folder or file not written, an unsafe
    // entry, or a package that unpacks to more than maxUnpacked or the
    // folder's free space less kKeptFreeBytes (refused before anything is
    // written when the entries' declared sizes say so); 4 no memory; 5 an
    // exception. Paths are UTF-8.
    static int start(DecodeDelegate& delegate, const std::string& archive, const std::string& folder,
                     std::uint64_t maxUnpacked = update::kMaxUnpackedBytes);
};

} // namespace lzmacxx
} // namespace velquor
