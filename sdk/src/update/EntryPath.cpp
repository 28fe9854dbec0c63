/*
 * Turns archive entry names into places below an extraction folder and does the file work there
 * under a byte limit. An extractor first passes the name through relativeEntryPath, then has
 * Folder make the parents, opens the target, and asks Budget before each writeAll. Folder and
 * Budget carry state over the whole extraction, so one of each serves all entries.
 */
#include "EntryPath.h"

#include <algorithm>
#include <cerrno>

#include <velquor/update/UnpackLimit.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

namespace velquor
{
namespace update
{

// Splits at either separator and drops empty and "." parts: "a//./b" gives a/b, while "a/../b" is
// refused even though it would stay inside. After false, relative may hold the parts taken so far.
bool relativeEntryPath(const std::string& name, boost::filesystem::path& relative)
{
    relative.clear();
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    std::string part;
    bool first = true;
    auto take = [&]()
    {
        if (part == "..")
            return false;
        // "C:" and other drive or stream prefixes.
        if (first && part.size() >= 2 && part[1] == ':')
            return false;
        if (!part.empty() && part != ".")
            relative /= part;
        first = false;
        part.clear();
        return true;
    };
    for (char c : name)
    {
        if (c == '/' || c == '\\')
        {
            if (!take())
                return false;
        }
        else
            part += c;
    }
    // The last part has no separator behind it and is taken here; after a trailing slash it is
    // empty and adds nothing.
    if (!take())
        return false;
    return !relative.empty();
}

namespace
{

// Compares whole components, so /out2 does not count as lying in /out, as it would by a string
// prefix.
bool startsWith(const boost::filesystem::path& path, const boost::filesystem::path& prefix)
{
    auto p = path.begin();
    for (auto r = prefix.begin(); r != prefix.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

} // namespace

Folder::Folder(const boost::filesystem::path& root) : root_(root) {}

bool Folder::prepareParent(const boost::filesystem::path& target)
{
    const auto parent = target.parent_path();
    if (ready_.count(parent))
        return true;
    // canonical needs an existing path, so the root is made before it is resolved, once.
    if (realRoot_.empty())
    {
        boost::filesystem::create_directories(root_);
        realRoot_ = boost::filesystem::canonical(root_);
    }
    auto current = root_;
    for (const auto& part : parent.lexically_relative(root_))
    {
        if (part == ".")
            continue;
        current /= part;
        if (ready_.count(current))
            continue;
        // Does not follow links, so a link on the way is refused as a non-folder even when it
        // points inside the root.
        const auto status = boost::filesystem::symlink_status(current);
        if (status.type() == boost::filesystem::file_not_found)
            boost::filesystem::create_directory(current);
        else if (status.type() != boost::filesystem::directory_file)
            return false;
        if (!startsWith(boost::filesystem::canonical(current), realRoot_))
            return false;
        ready_.insert(current);
    }
    return true;
}

int openTarget(const boost::filesystem::path& target)
{
    // O_NOFOLLOW covers only the last component; the folders before it are prepareParent's part. A
    // new file stays private to its owner until the caller sets the final mode.
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could turn forever.
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

Budget::Budget(const boost::filesystem::path& target, std::uint64_t cap) : limit_(cap)
{
    boost::system::error_code error;
    const boost::filesystem::space_info space = boost::filesystem::space(target, error);
    // Unknown room leaves the cap alone: the writes themselves then fail.
    if (!error)
        limit_ = std::min(limit_, space.available > kKeptFreeBytes ? space.available - kKeptFreeBytes : 0);
}

bool Budget::declare(std::uint64_t bytes)
{
    // Compares with the room left because the plain sum could wrap. With a limit of 100 and 60
    // declared, 50 more exceeds the remaining 40 and sets the total to 101, where it stays past
    // the limit for later calls.
    declared_ = bytes > limit_ - std::min(declared_, limit_) ? limit_ + 1 : declared_ + bytes;
    return declared_ <= limit_;
}

bool Budget::write(std::uint64_t bytes)
{
    if (bytes > limit_ - std::min(written_, limit_))
        return false;
    written_ += bytes;
    return true;
}

std::string Budget::refusal() const
{
    return "package unpacks to more than " + std::to_string(limit_) + " bytes";
}

} // namespace update
} // namespace velquor
