/*
 * Makes sure that a set of named files is on disk in a wanted version, then hands a map of names
 * to paths to the callback. Provide answers from the database when all files are there; otherwise
 * it fetches a JSON list, and ListRequest starts a download for the missing ones. Each PendingFile
 * checks and installs its file, then looks whether the set is complete. Running downloads share
 * one map under a mutex, keyed by the server's file name. The Core is held weakly between steps,
 * so work stops once it is gone. Failures are logged and not reported to the callback.
 */
#include <velquor/instagramcommunity/core/FileProvider.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/downloader/ZqDownloaderQueue.h>
#include <velquor/downloader/ZqHttpDownloader.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpDownloaderHelperAsync.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>

#include "common/details/JsonText.h"
#include "core/details/FileDownloads.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char kFileProviderCategory[] = "FileProvider";

typedef std::map<std::string, std::string> FileMap;
typedef boost::shared_ptr<downloader::http_downloader> DownloaderPtr;

// One accepted element of the remote file list.
struct AvailableFile
{
    // The name as the server lists it, with the version at its end, such as "svmGenderV1", not the
    // name the caller asked for.
    std::string filename;
    std::string url;
    // The defaults -1 and 0 mean "not given". readElement rejects both, so an accepted element has
    // a real version and a size above zero.
    int version = -1;
    std::uint32_t checksum = 0; // the expected size in bytes
};

void log(const boost::shared_ptr<Core>& core, LogLevel level, const std::string& message)
{
    core->log()->write(level, kFileProviderCategory, message);
}

void log(const boost::shared_ptr<Core>& core, LogLevel level, const boost::format& message)
{
    core->log()->write(level, kFileProviderCategory, message);
}

// Call it only from a catch block, since the text comes from the exception being handled. A
// failure to log is swallowed, so nothing thrown here reaches the callers' callers.
void logUnexpected(const boost::shared_ptr<Core>& core, const char* step)
{
    try
    {
        log(core, LogLevel::Error,
            boost::format("%1%: %2%") % step % boost::current_exception_diagnostic_information());
    }
    catch (...)
    {
    }
}

std::string versionedName(const std::string& name, int version)
{
    const std::size_t dot = name.rfind('.');
    // Cuts at the last dot and drops the extension: "model.dat" in version 2 becomes "modelV2",
    // and "svmGender" in version 1 becomes "svmGenderV1". The list must use exactly this form for
    // ListRequest to find a file.
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "V" + std::to_string(version);
}

// "svmGenderV1, pcaGenderV1": the names as the log messages print them.
std::string listText(const ProviderSettings& settings)
{
    std::string text;
    for (const std::string& name : settings.filenames)
    {
        if (!text.empty())
            text += ", ";
        // Keeps the extension, unlike versionedName: "model.dat" in version 1 is logged as
        // "model.datV1" but looked up as "modelV1".
        text += name + "V" + std::to_string(settings.version);
    }
    return text;
}

// False means that the key is there with a value that is not a string. A missing key counts as
// success and gives the fallback, which leaves the decision to readElement.
bool readString(const nlohmann::json& element, const char* key, const char* fallback, std::string& value)
{
    const auto found = element.find(key);
    if (found == element.end())
    {
        value = fallback;
        return true;
    }
    if (!found->is_string())
        return false;
    value = found->get<std::string>();
    return true;
}

boost::optional<AvailableFile> readElement(const nlohmann::json& element)
{
    if (!element.is_object())
        return boost::none;
    AvailableFile file;
    std::string checksum;
    // The fallbacks are values that the last test rejects: a missing name or url becomes empty,
    // and a missing checksum becomes "0", which parses to size 0.
    if (!readString(element, "filename", "", file.filename) || !readString(element, "url", "", file.url) ||
        !readString(element, "checksum", "0", checksum))
        return boost::none;
    const auto version = element.find("version");
    if (version != element.end())
    {
        if (!version->is_number())
            return boost::none;
        const double value = version->get<double>();
        // The range is tested before the cast because converting a double outside the range of int
        // is undefined. A fraction is cut off, so 2.7 becomes 2.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return boost::none;
        file.version = static_cast<int>(value);
    }
    try
    {
        // Throws when the text has no leading number or the number does not fit, and the catch
        // below turns that into a rejected element. Text after the digits is ignored: "120abc"
        // gives 120.
        const unsigned long size = std::stoul(checksum);
        // Matters where unsigned long has 64 bits: a size above 4294967295 would otherwise be cut
        // down by the cast to 32 bits.
        if (size > std::numeric_limits<std::uint32_t>::max())
            return boost::none;
        file.checksum = static_cast<std::uint32_t>(size);
    }
    catch (const std::exception&)
    {
        return boost::none;
    }
    if (file.filename.empty() || file.url.empty() || file.version == -1 || file.checksum == 0)
        return boost::none;
    return file;
}

// The list only as a whole: one bad or repeated element rejects it.
boost::optional<std::vector<AvailableFile>> readFileList(const std::string& text)
{
    nlohmann::json document;
    try
    {
        document = details::parseJsonText(text);
    }
    catch (const std::exception&)
    {
        return boost::none;
    }
    if (!document.is_object())
        return boost::none;
    const auto list = document.find("available_files");
    // An object is accepted as well as an array, because iterating over a JSON object visits its
    // values; the keys are then ignored. An empty list is treated as unreadable.
    if (list == document.end() || !(list->is_array() || list->is_object()) || list->empty())
        return boost::none;
    std::vector<AvailableFile> files;
    std::set<std::string> names;
    for (const nlohmann::json& element : *list)
    {
        boost::optional<AvailableFile> file = readElement(element);
        // insert reports false for a name already seen. Since that rejects the list, a later
        // search by name finds one match at most.
        if (!file || !names.insert(file->filename).second)
            return boost::none;
        files.push_back(std::move(*file));
    }
    return files;
}

// The wanted names recorded in the wanted version whose paths exist.
FileMap findFiles(Core& core, const ProviderSettings& settings)
{
    FileMap present;
    for (const DatabaseAdditionalFilesEntry& row : core.database().loadAdditionalFiles(settings.filenames))
    {
        std::error_code error;
        // A row alone is not enough: the file may have been deleted since it was recorded. With
        // the error_code form, a path that cannot be examined counts as absent instead of
        // throwing.
        if (row.version == settings.version &&
            std::filesystem::exists(std::filesystem::u8path(row.path), error))
            present[row.filename] = row.path;
    }
    return present;
}

// True for an empty list of names, a case that Provide answers before it gets this far.
bool allPresent(const FileMap& present, const ProviderSettings& settings)
{
    for (const std::string& name : settings.filenames)
    {
        if (!present.count(name))
            return false;
    }
    return true;
}

// Passes the callback to runAsync instead of calling it in place, with its own copies of the map
// and the callback, since the caller's may be gone by then. Without a Core or a callback it does
// nothing.
void deliver(const boost::weak_ptr<Core>& weak, const FileMap& files, const FileProvider::Callback& callback)
{
    const boost::shared_ptr<Core> core = weak.lock();
    if (!core || !callback)
        return;
    core->runAsync([files, callback] { callback(files); });
}

// One download of a missing file, from its state reports.
struct PendingFile
{
    std::string list;
    // The caller's name for the file, used for the installed file and the database row.
    // entry.filename is the server's name, used for the download and as the key among the running
    // downloads.
    std::string wanted;
    AvailableFile entry;
    std::string destination;
    ProviderSettings settings;
    // Weak because the downloader's report callback holds this object and the Core gives access to
    // the downloader; a strong pointer could keep the Core alive through its own downloads.
    boost::weak_ptr<Core> core;
    FileProvider::Callback callback;

    void onState(downloader::http_downloader::download_state_t state) const
    {
        const boost::shared_ptr<Core> owner = core.lock();
        if (!owner)
            return;
        // Stays empty unless install finds the whole set present. It is filled inside the try
        // block and delivered only after the downloader has been given up.
        boost::optional<FileMap> complete;
        try
        {
            switch (state)
            {
            case downloader::http_downloader::cancelled:
                log(owner, LogLevel::Error,
                    boost::format("http_downloader canceled while downloading file %1%.") % entry.filename);
                break;
            case downloader::http_downloader::failed:
                log(owner, LogLevel::Error,
                    boost::format("http_downloader error while downloading file %1%.") % entry.filename);
                break;
            case downloader::http_downloader::file_error:
                log(owner, LogLevel::Error,
                    boost::format("http_downloader error while creating file %1%.") % entry.filename);
                break;
            case downloader::http_downloader::completed:
                complete = install(owner);
                break;
            default:
                // Other states do not end the download, so it returns here without reaching
                // RemoveDownloader and the download stays registered.
                return;
            }
        }
        catch (...)
        {
            // Execution goes on after this, so a download whose installation threw is still
            // removed and its name does not stay taken.
            logUnexpected(owner, "download");
        }
        // Released before the delivery runs, so that the name is free for
        // whatever the callback starts.
        FileProvider::RemoveDownloader(core, entry.filename);
        if (complete)
            deliver(core, *complete, callback);
    }

    // The present files once the last missing one is installed.
    boost::optional<FileMap> install(const boost::shared_ptr<Core>& owner) const
    {
        const std::filesystem::path downloaded = std::filesystem::u8path(destination);
        std::error_code error;
        // A missing file counts as size 0, which can never match, because readElement accepts no
        // entry with size 0.
        const std::uintmax_t size = std::filesystem::is_regular_file(downloaded, error)
                                        ? std::filesystem::file_size(downloaded, error)
                                        : 0;
        // Compares byte counts, not contents: with 1200 in the list, a file of 1180 bytes is
        // deleted and the set stays incomplete.
        if (error || static_cast<std::uint32_t>(size) != entry.checksum)
        {
            // Here and below the download goes before the report, so whoever
            // reads the report finds nothing left of it.
            std::filesystem::remove(downloaded, error);
            log(owner, LogLevel::Error, boost::format("Checksum for %1% is incorrect.") % entry.filename);
            return boost::none;
        }
        log(owner, LogLevel::Info, boost::format("%1% have downloaded successfully.") % entry.filename);

        // One step: the old file stays whole until the new one replaces it.
        const std::filesystem::path final = std::filesystem::u8path(settings.workingDir) / wanted;
        std::filesystem::rename(downloaded, final, error);
        if (error)
        {
            // The text is taken first because the remove below reuses the same error object and
            // would overwrite the reason.
            const std::string reason = error.message();
            std::filesystem::remove(downloaded, error);
            log(owner, LogLevel::Error, boost::format("Can't install %1%: %2%") % entry.filename % reason);
            return boost::none;
        }

        // Recorded only after the rename, so the row never names a path before the file is there.
        // It must be written before findFiles runs below, which finds files through these rows.
        DatabaseAdditionalFilesEntry row;
        row.filename = wanted;
        row.path = final.u8string();
        // This version comes from the list, while findFiles compares with settings.version. If the
        // list gives "svmGenderV2" the version 1, the file is installed but does not count as
        // present.
        row.version = entry.version;
        owner->database().updateAdditionalFile(row);

        // Asks the database again instead of counting downloads, so the files finish in whatever
        // order they like and those installed by another request count too.
        const FileMap present = findFiles(*owner, settings);
        if (!allPresent(present, settings))
            return boost::none;
        log(owner, LogLevel::Info, boost::format("Necessary files downloading has finished: %1%.") % list);
        return present;
    }
};

// What has to survive while the list is being fetched. The set of present files is the one Provide
// saw, so a file installed in the meantime is still treated as missing.
struct ListRequest
{
    std::string list;
    FileMap present;
    ProviderSettings settings;
    boost::weak_ptr<Core> core;
    FileProvider::Callback callback;

    // Nothing thrown while the list is handled gets back into the HTTP helper; it is logged here
    // and the request ends.
    void onReply(const http::HttpDownloaderHelperAsync& helper, bool success) const
    {
        const boost::shared_ptr<Core> owner = core.lock();
        if (!owner)
            return;
        try
        {
            start(owner, helper, success);
        }
        catch (...)
        {
            logUnexpected(owner, "file list");
        }
    }

    void start(const boost::shared_ptr<Core>& owner, const http::HttpDownloaderHelperAsync& helper,
               bool success) const
    {
        // A whole body with a status other than 200 is a failed download too.
        const boost::system::error_code error = success ? helper.GetHttpError() : helper.GetLastError();
        // Both tests are needed: a completed transfer can still carry an HTTP error, and a failed
        // one might have no error code set.
        if (error || !success)
        {
            std::ostringstream code;
            code << error;
            log(owner, LogLevel::Error,
                boost::format("Can't download settings file from the server. Error: %1%. Message: %2%") %
                    code.str() % error.message());
            return;
        }
        if (helper.GetContent().empty())
        {
            log(owner, LogLevel::Error, "Failed to load settings file - content is empty.");
            return;
        }
        const boost::optional<std::vector<AvailableFile>> files = readFileList(helper.GetContent());
        if (!files)
        {
            log(owner, LogLevel::Error, "Failed to parse settings file.");
            return;
        }

        // All missing names are matched before the first download starts, so a single name absent
        // from the list stops the request with nothing begun.
        std::vector<std::pair<std::string, AvailableFile>> wanted;
        for (const std::string& name : settings.filenames)
        {
            if (present.count(name))
                continue;
            const std::string versioned = versionedName(name, settings.version);
            // Points into the list, which does not change during the loop; the entry is copied
            // when it is added to wanted.
            const AvailableFile* found = nullptr;
            for (const AvailableFile& file : *files)
            {
                if (file.filename == versioned)
                    found = &file;
            }
            if (!found)
            {
                log(owner, LogLevel::Error, "There are no required files on the server.");
                return;
            }
            wanted.emplace_back(name, *found);
        }

        log(owner, LogLevel::Info, boost::format("Necessary files downloading is beginning: %1%.") % list);
        http::HttpApplicationContext& context = owner->getHttpContext();
        const boost::shared_ptr<FileDownloads> downloads = owner->fileDownloads();
        if (!downloads)
            return;
        FileDownloads& all = *downloads;
        for (const auto& item : wanted)
        {
            // The download goes to the server's name, not the final one. For "model.dat" in
            // version 1 it is written to "modelV1" in the working directory and renamed to
            // "model.dat" by install.
            PendingFile pending{
                list,        item.first,
                item.second, (std::filesystem::u8path(settings.workingDir) / item.second.filename).u8string(),
                settings,    core,
                callback};
            // Held while the download is made: its reports never take this
            // lock, and a second download of the same name is never started.
            std::lock_guard<std::mutex> lock(all.mutex);
            if (all.downloaders.count(item.second.filename))
                continue;
            // The map's pointer keeps the downloader alive until RemoveDownloader takes it out.
            // The report callback holds its own copy of pending, since the local one ends with
            // this loop step.
            all.downloaders[item.second.filename] = boost::make_shared<downloader::http_downloader>(
                all.queue, context, item.second.url, http::HttpCookies(), context.commonHeaders(),
                pending.destination,
                [pending](downloader::http_downloader::download_state_t state) { pending.onState(state); },
                [](std::uint64_t) {}, std::numeric_limits<std::uint64_t>::max(), 0);
        }
    }
};

} // namespace

void FileProvider::Provide(const ProviderSettings& settings, const boost::weak_ptr<Core>& weak,
                           const Callback& callback)
{
    const boost::shared_ptr<Core> core = weak.lock();
    if (!core)
        return;
    try
    {
        if (settings.filenames.empty())
        {
            log(core, LogLevel::Info, "ProviderSettings::filenames is empty. Don't need to provide anything");
            // Asking for nothing still gets an answer, an empty map, so the caller is not left
            // waiting.
            deliver(weak, FileMap(), callback);
            return;
        }
        const std::string list = listText(settings);
        FileMap present = findFiles(*core, settings);
        if (allPresent(present, settings))
        {
            log(core, LogLevel::Info, boost::format("Found all necessary files: %1%.") % list);
            deliver(weak, present, callback);
            return;
        }
        // Tested only once something is missing, so settings without a url still work while all
        // files are in place.
        if (settings.settingsFileUrl.empty())
        {
            log(core, LogLevel::Error, "settingsFileUrl is empty.");
            return;
        }
        const ListRequest request{list, std::move(present), settings, weak, callback};
        http::HttpDownloaderHelperAsync::create(core->getHttpContext())
            ->DownloadPage([request](boost::shared_ptr<http::HttpDownloaderHelperAsync> helper, bool success)
                           { request.onReply(*helper, success); },
                           settings.settingsFileUrl, http::HttpCookies(), http::HttpHeaders(), false);
    }
    catch (...)
    {
        logUnexpected(core, "Provide");
    }
}

void FileProvider::RemoveDownloader(const boost::weak_ptr<Core>& weak, const std::string& name)
{
    const boost::shared_ptr<Core> core = weak.lock();
    if (!core)
        return;
    // This is called from a downloader's own report, so erasing it at once could destroy the
    // object whose callback is still running. The name is captured by value because the reference
    // may point into that same downloader's data.
    core->runAsync(
        [weak, name]
        {
            const boost::shared_ptr<Core> owner = weak.lock();
            const boost::shared_ptr<FileDownloads> downloads =
                owner ? owner->fileDownloads() : boost::shared_ptr<FileDownloads>();
            if (!downloads)
                return;
            // Declared outside the locked block so that the last reference goes after the mutex is
            // released; the downloader's destructor then does not run under the lock.
            DownloaderPtr released;
            FileDownloads& all = *downloads;
            {
                std::lock_guard<std::mutex> lock(all.mutex);
                const auto found = all.downloaders.find(name);
                // A name that is already gone is no error, so removing it twice does no harm.
                if (found == all.downloaders.end())
                    return;
                released = found->second;
                all.downloaders.erase(found);
            }
        });
}

} // namespace instagramcommunity
} // namespace velquor
