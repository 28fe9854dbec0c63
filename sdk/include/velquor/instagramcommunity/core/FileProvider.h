#pragma once

// Brings named auxiliary files (the classifier's model files) into a local
// folder in a wanted version. What is present, where and in which version is
// recorded in the engine database (table AdditionalFiles); what is missing
// is downloaded from the addresses a remote file list names, through one
// process-wide queue that runs at most three downloads at once.
//
// Every failure is logged in the category "FileProvider" and leaves the
// callback uncalled; nothing is retried here. Files installed before a
// failure stay recorded, so a later Provide fetches only what is still
// missing.

#include <map>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Core;

struct ProviderSettings
{
    // The wanted names, without version ("svmGender").
    std::vector<std::string> filenames;
    // The remote file list (JSON).
    std::string settingsFileUrl;
    // Destination folder (UTF-8).
    std::string workingDir;
    // Wanted for every file.
    int version = 0;
};

class FileProvider
{
public:
    typedef boost::function<void(const std::map<std::string, std::string>&)> Callback;

    // Returns at once. The callback gets each wanted name's local path, on
    // the engine main thread, once every wanted file is present; it is not
    // called when the provision fails or the Core goes away.
    //
    // A list entry is used only when its "filename" is exactly the wanted
    // name followed by "V" and the version, and the installed file is always
    // named by the wanted name: the list never chooses a path.
    static void Provide(const ProviderSettings& settings, const boost::weak_ptr<Core>& core,
                        const Callback& callback);

    // Releases the download registered under the versioned name, on the
    // engine main thread (a download must not be released from its own
    // report).
    static void RemoveDownloader(const boost::weak_ptr<Core>& core, const std::string& name);
};

} // namespace instagramcommunity
} // namespace velquor
