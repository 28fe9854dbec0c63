#pragma once

// Extracts a zip update package below a folder, synchronously on the
// caller's thread, through an 8 KiB buffer. Unix modes are kept; a DOS
// read-only entry ends up read-only. Entry names that would leave the
// folder, names too long to read whole, and link entries are refused.

#include <cstdint>
#include <string>

#include <velquor/update/UnpackLimit.h>

namespace velquor
{
namespace minizipcxx
{

// Called on the extracting thread.
class UnzipDelegate
{
public:
    // Share of entries done, 0 to 100.
    virtual void unzipProgress(double percent) = 0;
    // True stops the extraction after the current entry.
    virtual bool unzipCheckInterrupt() = 0;
    // One text per failure, before the error number is returned.
    virtual void unzipErrorMessage(const std::string& message) = 0;

protected:
    ~UnzipDelegate() = default;
};

class Unzip
{
public:
    // 0 all extracted; 1 an exception; 2 a minizip call failed; 3 a folder
    // or file not created, or an unsafe entry; 4 the archive not opened;
    // 5 interrupted; 6 a file not written in full, or the package unpacks
    // to more than maxUnpacked or the folder's free space less
    // kKeptFreeBytes (refused before anything is written when the entries'
    // declared sizes say so). Paths are UTF-8.
    static int start(UnzipDelegate& delegate, const std::string& archive, const std::string& folder,
                     std::uint64_t maxUnpacked = update::kMaxUnpackedBytes);
};

} // namespace minizipcxx
} // namespace velquor
