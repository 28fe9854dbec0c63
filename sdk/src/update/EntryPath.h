#pragma once

// Where an archive entry may be written: names are relative, "\" separates
// like "/", and no name may climb out of the extraction folder.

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

} // namespace update
} // namespace velquor
