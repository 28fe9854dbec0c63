#pragma once

// Small building blocks of the engine: the engine's own copies of image
// data, the record of a downloaded file, the interface of things with a
// remote thumbnail, and the interface of stepwise workers with the record
// each step reports.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>

namespace velquor
{
namespace instagramcommunity
{

// Paths are UTF-8. New files are named by a random lower-case version 4
// uuid followed by ".jpeg".
class DataWorker
{
public:
    // The path of a new file in folder holding data; "" when it cannot be
    // made or not every byte was written, and then nothing is left behind.
    static std::string CopyData(const std::vector<unsigned char>& data, const std::string& folder);
    // Copies the file into folder under a new name and returns the new path;
    // throws std::filesystem::filesystem_error.
    static std::string CopyData(const std::string& sourcePath, const std::string& folder);
    // True when a file was deleted, false when there was none; other
    // failures throw std::filesystem::filesystem_error.
    static bool DeleteData(const std::string& path);
};

class DownloadedMedia : public DatabaseStorable
{
public:
    DownloadedMedia();
    explicit DownloadedMedia(const DatabaseDownloadedMediaEntry& entry);

    std::string path() const;
    void setPath(const std::string& path);
    DatabaseDownloadedMediaEntry toDatabaseEntry() const;

private:
    std::string path_;
};

class ThumbnailOwner
{
public:
    virtual ~ThumbnailOwner() = default;

    std::string thumbnailUrl() const { return thumbnailUrlImpl(); }
    // "" when nothing was downloaded.
    std::string thumbnailPath() const { return thumbnailPathImpl(); }
    void setThumbnailPath(const std::string& path) { setThumbnailPathImpl(path); }

protected:
    virtual std::string thumbnailUrlImpl() const = 0;
    virtual std::string thumbnailPathImpl() const = 0;
    virtual void setThumbnailPathImpl(const std::string& path) = 0;
};

class TaskWorkerResult
{
public:
    enum Flag : std::int32_t
    {
        Empty = 0,
        Results = 1,
        Ready = 2,
        HttpError = 3,
        CannotRun = 5,
    };

    TaskWorkerResult() = default;
    explicit TaskWorkerResult(Flag flag) : flag_(flag) {}
    TaskWorkerResult(Flag flag, const std::string& message) : flag_(flag), message_(message) {}
    TaskWorkerResult(Flag flag, const std::string& message, const std::string& additional)
        : flag_(flag), message_(message), additional_(additional)
    {
    }

    Flag flag() const { return flag_; }
    const std::string& message() const { return message_; }
    const std::string& additional() const { return additional_; }

private:
    Flag flag_ = Empty;
    std::string message_;
    std::string additional_;
};

class TaskWorker
{
public:
    typedef std::function<void(const TaskWorkerResult&)> Callback;

    virtual ~TaskWorker() = default;
    // The worker reports the step's outcome through the callback.
    void step(const Callback& callback) { stepImpl(callback); }

protected:
    virtual void stepImpl(const Callback& callback) = 0;
};

} // namespace instagramcommunity
} // namespace velquor
