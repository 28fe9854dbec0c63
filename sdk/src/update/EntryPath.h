#pragma once

// Where an archive entry may be written: names are relative, "\" separates
// like "/", and no name may climb out of the extraction folder.

#include <cstdint>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

namespace velquor
{
namespace update
{

// The entry's path below the folder; false for an absolute name, a ".."
// component, a drive prefix, a NUL byte, or a name naming nothing.
bool relativeEntryPath(const std::string& name, boost::filesystem::path& relative);

// The extraction folder, with the folders below it already made and
// checked during this extraction: an archive of many files in few folders
// pays for each check once.
class Folder
{
public:
    explicit Folder(const boost::filesystem::path& root);

    const boost::filesystem::path& root() const { return root_; }

    // Creates the parent folders of target, folder by folder so that
    // nothing is made through a link already on the way, and checks that
    // the real parent lies inside the root. Throws boost::filesystem
    // errors from the creation; false when the parent lies outside or a
    // non-folder stands on the way.
    bool prepareParent(const boost::filesystem::path& target);

private:
    boost::filesystem::path root_;
    boost::filesystem::path realRoot_;
    std::set<boost::filesystem::path> ready_;
};

// Opens target for writing without following a link at its place; -1 on
// failure.
int openTarget(const boost::filesystem::path& target);

// Writes all bytes, retrying short writes; false on failure.
bool writeAll(int fd, const char* data, size_t size);

// The bytes one extraction may write: at most cap, and at most the free
// space of the target's file system less kKeptFreeBytes. The sizes the
// archive declares are counted before anything is written, the bytes
// written as they go: whichever total is larger so far must fit.
class Budget
{
public:
    Budget(const boost::filesystem::path& target, std::uint64_t cap);

    std::uint64_t limit() const { return limit_; }
    // Adds an entry's declared size; false once the declared total passes
    // the limit.
    bool declare(std::uint64_t bytes);
    // Counts bytes about to be written; false when they would pass the
    // limit (nothing is counted then).
    bool write(std::uint64_t bytes);
    // "package unpacks to more than <limit> bytes".
    std::string refusal() const;

private:
    std::uint64_t limit_;
    std::uint64_t declared_ = 0;
    std::uint64_t written_ = 0;
};

} // namespace update
} // namespace velquor
