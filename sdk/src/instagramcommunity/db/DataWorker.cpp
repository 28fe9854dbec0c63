/*
 * Puts images into a folder as .jpeg files with random names, taken either from bytes in memory or
 * from an existing file, and deletes files by path. Bytes from memory go to a hidden temporary
 * file that is renamed once complete. A small record type alongside holds the path of a downloaded
 * file and converts from and to its database row.
 */
#include <velquor/instagramcommunity/db/DataWorker.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <boost/uuid/uuid_io.hpp>

#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

std::string generateName()
{
    return boost::uuids::to_string(details::genRandomUuid()) + ".jpeg";
}

// Writes everything or reports failure; the stream is closed either way.
bool writeAll(const std::filesystem::path& path, const std::vector<unsigned char>& data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // An empty vector counts as written without calling fwrite, as its data pointer may be null.
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Buffered bytes can still fail to reach the disk here or in fclose, so a full count from
    // fwrite is not enough.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

} // namespace

std::string DataWorker::CopyData(const std::vector<unsigned char>& data, const std::string& folder)
{
    const std::string name = generateName();
    const std::filesystem::path target = std::filesystem::u8path(folder + "/" + name);
    // A half-written copy must never carry the final name: the scheduler
    // would publish a cut image.
    const std::filesystem::path temporary = std::filesystem::u8path(folder + "/." + name + ".part");
    std::error_code error;
    if (!writeAll(temporary, data))
    {
        std::filesystem::remove(temporary, error);
        return std::string();
    }
    // Both names lie in the same folder, so the rename moves no data.
    std::filesystem::rename(temporary, target, error);
    if (error)
    {
        std::filesystem::remove(temporary, error);
        return std::string();
    }
    return folder + "/" + name;
}

std::string DataWorker::CopyData(const std::string& sourcePath, const std::string& folder)
{
    const std::filesystem::path target = std::filesystem::u8path(folder) / generateName();
    // Throws when the copy fails, whereas the overload above returns an empty string.
    std::filesystem::copy_file(std::filesystem::u8path(sourcePath), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target.u8string();
}

bool DataWorker::DeleteData(const std::string& path)
{
    // False when there was no such file; other failures throw.
    return std::filesystem::remove(std::filesystem::u8path(path));
}

DownloadedMedia::DownloadedMedia() = default;

DownloadedMedia::DownloadedMedia(const DatabaseDownloadedMediaEntry& entry)
    : DatabaseStorable(entry.id), path_(entry.path)
{
}

std::string DownloadedMedia::path() const
{
    return path_;
}

void DownloadedMedia::setPath(const std::string& path)
{
    path_ = path;
}

DatabaseDownloadedMediaEntry DownloadedMedia::toDatabaseEntry() const
{
    DatabaseDownloadedMediaEntry entry;
    entry.id = databaseId();
    entry.path = path_;
    return entry;
}

} // namespace instagramcommunity
} // namespace velquor
