#pragma once

// The process's resident memory at its peak since a start this object sets.
// The kernel's high-water mark is reset at the start (clear_refs), so a
// larger peak of an earlier test cannot hide a later one, as it would from
// getrusage's lifetime maximum.

#include <fstream>
#include <string>

namespace velquor
{
namespace testkit
{

class PeakResident
{
public:
    PeakResident()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = field("VmRSS:");
    }

    // Resident bytes when the object was made.
    long start() const { return start_; }
    // The peak since then, in bytes.
    long peak() const { return field("VmHWM:"); }
    // How far the peak rose above the start, in bytes.
    long growth() const { return peak() - start_; }

private:
    static long field(const std::string& name)
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        long kibibytes = 0;
        while (status >> key)
        {
            if (key == name && status >> kibibytes)
                return kibibytes * 1024L;
            status.ignore(1 << 12, '\n');
        }
        return 0;
    }

    long start_ = 0;
};

} // namespace testkit
} // namespace velquor
