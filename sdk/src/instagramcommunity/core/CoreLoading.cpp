/*
 * Connection settings are kept as one text in the database metadata, encrypted when there is a
 * key, and are written again whenever the proxy changes. That depends on order: after a new
 * settings object is installed in the HTTP context, watchProxy must run, since the subscription
 * belongs to the object and not to the context. The two remote documents share one path,
 * runRemoteStage, which makes one attempt per task and then either reports progress or sets a
 * timer for the next, until built-in values end the stage. mutex_ guards the download object, the
 * proxy subscription and the pending timer, while saveMutex_ puts saves in sequence.
 */
#include <velquor/instagramcommunity/core/Core.h>

// The Core's settings from outside: its connection settings file, the remote
// settings and restrictions, and the loading run the Core hands to StagedLoading.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/common/ApplicationSettings.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
#include "actions/details/PostActionSupport.h"
#include "common/details/JsonText.h"
#include "common/details/LoadingProgress.h"
#include "core/details/AccountsRegistry.h"
#include "core/details/Classifiers.h"
#include "core/details/FileDownloads.h"
#include "core/details/PhotoCheck.h"
#include "core/details/QuickSearch.h"
#include "core/details/StagedLoading.h"
#include "core/details/TaskOperations.h"
#include "events/details/EventTime.h"
#include "records/details/PhotoIdentities.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Inside a catch block: one line saying which remote document could not be
// read, why, and that the built-in settings stand in for it.
void logUnreadable(velquor::Log& log, const char* document, const ApplicationSettings& loader)
{
    const std::string source = loader.source();
    // No address is the maker's service off, as it is by default: no fault.
    if (source.empty() && loader.content().empty())
    {
        log.write(LogLevel::Info, "Core",
                  boost::format("%1%: no address, the built-in settings are used") % document);
        return;
    }
    log.write(LogLevel::Error, "Core",
              boost::format("%1% from %2% unreadable (%3%): the built-in settings are used") % document %
                  (source.empty() ? std::string("no address") : source) %
                  quoteForLog(details::exceptionMessage()));
}

// An attempt whose addresses all failed: each with why, and what comes after
// the last attempt. An empty list has nothing to say.
void logNotDownloaded(velquor::Log& log, const char* document, const ApplicationSettings& loader, int attempt,
                      int attempts)
{
    // Joins the failures with commas: "a" and "b" become "a, b". The separator is left out only
    // while the text is still empty.
    std::string addresses;
    for (const std::string& failure : loader.failures())
        addresses += (addresses.empty() ? "" : ", ") + failure;
    if (addresses.empty())
        return;
    log.write(LogLevel::Warning, "Core",
              boost::format("%1% not downloaded from %2% (attempt %3% of %4%; after the last, the built-in "
                            "settings are used)") %
                  document % addresses % attempt % attempts);
}

// A proxy that refuses is not there, and a document refused for its size or
// form comes back the same: asking again for a minute only keeps the start
// waiting. True when the built-in values were installed.
bool giveUpAtOnce(velquor::Log& log, const ApplicationSettings& loader, const char* document,
                  const std::function<void()>& useBuiltIns)
{
    // The proxy's refusal is tested first, so it is the reason logged when both hold. A null
    // reason means that another attempt may help, and the caller then gets false and retries.
    const char* why = loader.refusedByProxy()    ? "the proxy refused the connection"
                      : loader.refusedDocument() ? "what every address gave was refused"
                                                 : nullptr;
    if (!why)
        return false;
    log.write(LogLevel::Warning, "Core",
              boost::format("%1%: %2%, the built-in settings are used") % document % why);
    useBuiltIns();
    return true;
}

} // namespace

void Core::saveHttpSettings()
{
    // Held from reading the current settings to writing them, so that of two saves close together
    // the later one cannot be overwritten by older values.
    std::lock_guard<std::mutex> saving(saveMutex_);
    const boost::shared_ptr<http::HttpConnectionSettings> current = getHttpContext().connectionSettings();
    if (!current)
        return;
    std::string text;
    if (cryptography_->hasPrivateKey())
    {
        ConnectionSettingsSerializer::serialize(text, *current);
        // An empty result counts as a failed encryption. Throwing here, before the database is
        // touched, keeps the text stored earlier.
        text = cryptography_->encodeString(text);
        if (text.empty())
            BOOST_THROW_EXCEPTION(std::runtime_error("Core: connection settings could not be encrypted"));
    }
    else
    {
        // Without a key nothing secret is written: the proxy goes without
        // its user and password.
        http::HttpConnectionSettings stored(*current);
        // The credentials are cleared in a copy, so the live connection goes on using them and
        // only the stored text lacks them.
        http::HttpProxySettings proxy = stored.proxy();
        if (!proxy.user.empty() || !proxy.password.empty())
        {
            proxy.user.clear();
            proxy.password.clear();
            stored.setProxy(proxy);
            // exchange returns the previous value, so only the first save that drops credentials
            // logs the error; later ones drop them silently.
            if (!credentialsWarned_.exchange(true))
                log()->write(LogLevel::Error, "Core",
                             "No key for stored secrets: the proxy's user and password are not stored");
        }
        ConnectionSettingsSerializer::serialize(text, stored);
    }
    const boost::shared_ptr<sqlite::Metadata> metadata = database_->metadata();
    // Declared before the lock and therefore destroyed after it, so the connection is still there
    // when the lock is released.
    const sqlite::ConnectionPtr connection = metadata->owner();
    if (!connection)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: the database is closed"));
    sqlite::Metadata::LockType lock(*connection);
    metadata->set(lock, "connection", text);
}

// Failures are logged and not passed on. The context gets the new object only after decoding and
// parsing have both succeeded, so a damaged text leaves the settings in use as they were.
void Core::loadHttpSettings()
{
    try
    {
        std::string text;
        {
            // This inner scope ends the database lock before the text is decoded and installed.
            const boost::shared_ptr<sqlite::Metadata> metadata = database_->metadata();
            const sqlite::ConnectionPtr connection = metadata->owner();
            if (!connection)
                BOOST_THROW_EXCEPTION(std::runtime_error("Core: the database is closed"));
            sqlite::Metadata::LockType lock(*connection);
            text = metadata->get(lock, "connection", std::string());
        }
        // Nothing has been stored, so the current settings and their subscription stay in place.
        if (text.empty())
            return;
        // The presence of a key decides the form here just as it does in saveHttpSettings; the two
        // conditions must stay in step.
        if (cryptography_->hasPrivateKey())
            text = cryptography_->decodeString(text);
        // The text is read into an object nobody is subscribed to yet, so filling in the proxy
        // does not set off a save of what was just loaded.
        const boost::shared_ptr<http::HttpConnectionSettings> settings = freshHttpSettings();
        ConnectionSettingsSerializer::deserialize(text, *settings);
        getHttpContext().connectionSettings(settings);
        watchProxy();
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "loadHttpSettings",
                     boost::format("Decode application connection settings error: %1%") %
                         boost::current_exception_diagnostic_information());
    }
}

// Creates the object on first use and shares it afterwards. Once loading is stopping it returns an
// empty pointer, even if the object exists, so callers must check the result.
boost::shared_ptr<FileDownloads> Core::fileDownloads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (loading_->stopping())
        return boost::shared_ptr<FileDownloads>();
    if (!fileDownloads_)
        fileDownloads_ = boost::make_shared<FileDownloads>();
    return fileDownloads_;
}

// Builds default settings but carries over the CA file, the connect-to value and both body size
// limits from the current object. Anything else, the proxy included, starts at its default, which
// is what makes this usable for a reset. The limits are read with load() because the values are
// copied one by one, not the objects holding them.
boost::shared_ptr<http::HttpConnectionSettings> Core::freshHttpSettings()
{
    const boost::shared_ptr<http::HttpConnectionSettings> current = getHttpContext().connectionSettings();
    auto settings = boost::make_shared<http::HttpConnectionSettings>();
    if (current)
    {
        settings->caFile = current->caFile;
        settings->connectTo = current->connectTo;
        settings->maxBodySize = current->maxBodySize.load();
        settings->maxJsonBodySize = current->maxJsonBodySize.load();
    }
    return settings;
}

// The reset takes effect in memory first. If saving fails, the error is logged and the reset
// settings stay in use, though the database still holds the earlier text.
void Core::resetHttpSettings()
{
    getHttpContext().connectionSettings(freshHttpSettings());
    watchProxy();
    try
    {
        saveHttpSettings();
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core",
                     boost::format("Save connection settings error: %1%") %
                         boost::current_exception_diagnostic_information());
    }
}

void Core::watchProxy()
{
    const boost::shared_ptr<http::HttpConnectionSettings> settings = getHttpContext().connectionSettings();
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the subscription to the previous object, so a change to settings no longer in use
    // cannot trigger a save. With no current settings, no subscription remains.
    proxyConnection_.disconnect();
    if (!settings)
        return;
    // A session that ends without dispose (SIGTERM at logout) must not lose
    // the proxy the user just entered.
    const boost::weak_ptr<Core> weak = weak_from_this();
    // The slot lives as long as the settings object, which other holders may keep, so it must not
    // own the Core.
    proxyConnection_ = settings->proxyChanged.connect(
        [weak](const http::HttpProxySettings&)
        {
            const boost::shared_ptr<Core> core = weak.lock();
            if (!core)
                return;
            // An exception leaving the slot would travel through the signal into whoever changed
            // the proxy, so a failed save ends in the log.
            try
            {
                core->saveHttpSettings();
            }
            catch (...)
            {
                core->log()->write(LogLevel::Error, "Core",
                                   boost::format("Save connection settings error: %1%") %
                                       boost::current_exception_diagnostic_information());
            }
        });
}

// Makes one attempt. True means the stage is finished, with downloaded or built-in values; false
// asks runRemoteStage to try again after a pause. With remoteSettingsDownloads at 3, calls with
// attempt 0, 1 and 2 download, and a fourth call installs the built-in values without touching the
// network. At 0 the first call already does so.
bool Core::loadSettings()
{
    const int attempt = internalAttempts_++;
    if (attempt >= options_.remoteSettingsDownloads)
    {
        installInternalSettings(instagram::InternalSettigns::createDefault());
        return true;
    }
    internalSettingsLoader_->reload();
    if (!internalSettingsLoader_->loaded())
    {
        // The counter starts at 0 but the log counts from 1, so the first failure of three reads
        // "attempt 1 of 3".
        logNotDownloaded(*log(), "Internal settings", *internalSettingsLoader_, attempt + 1,
                         options_.remoteSettingsDownloads);
        return giveUpAtOnce(*log(), *internalSettingsLoader_, "Internal settings",
                            [this]
                            { installInternalSettings(instagram::InternalSettigns::createDefault()); });
    }
    try
    {
        installInternalSettings(
            instagram::InternalSettigns::createFromJson(internalSettingsLoader_->content()));
        log()->write(LogLevel::Info, "Core", "Internal settings parsed successfully");
        return true;
    }
    catch (...)
    {
        logUnreadable(*log(), "Internal settings", *internalSettingsLoader_);
        // The document arrived but could not be parsed or installed, so downloading it again is
        // not tried first. Only if the built-in values fail as well does the stage report false
        // and go round again.
        try
        {
            installInternalSettings(instagram::InternalSettigns::createDefault());
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
}

// Works like loadSettings with its own attempt counter, so failures of one document do not use up
// the attempts of the other. An unreadable document also finishes the stage, with the built-in
// values.
bool Core::loadRestrictionSettings()
{
    const int attempt = restrictionAttempts_++;
    if (attempt >= options_.remoteSettingsDownloads)
    {
        setCoreSettings(CoreSettings::coreSettingsDefaultFromJson());
        return true;
    }
    restrictionSettingsLoader_->reload();
    if (!restrictionSettingsLoader_->loaded())
    {
        logNotDownloaded(*log(), "Restriction settings", *restrictionSettingsLoader_, attempt + 1,
                         options_.remoteSettingsDownloads);
        return giveUpAtOnce(*log(), *restrictionSettingsLoader_, "Restriction settings",
                            [this] { setCoreSettings(CoreSettings::coreSettingsDefaultFromJson()); });
    }
    try
    {
        const nlohmann::json document = details::parseJsonText(restrictionSettingsLoader_->content());
        // A missing section becomes JSON null instead of an exception, so a document may carry
        // only some of the three sections.
        auto member = [&document](const char* key)
        { return document.contains(key) ? document.at(key) : nlohmann::json(); };
        // contains() is false for anything but an object, so without this check an array would
        // pass as a document with three missing sections.
        if (!document.is_object())
            BOOST_THROW_EXCEPTION(std::runtime_error("restriction settings: not an object"));
        setCoreSettings(CoreSettings::coreSettingsFormJson(member("rateLimits"), member("usersListSettings"),
                                                           member("userApplicationSettings")));
        log()->write(LogLevel::Info, "Core", "Restriction settings parsed successfully");
    }
    catch (...)
    {
        logUnreadable(*log(), "Restriction settings", *restrictionSettingsLoader_);
        setCoreSettings(CoreSettings::coreSettingsDefaultFromJson());
    }
    return true;
}

void Core::loadSettingsAsync(const OnLoadingProgress& callback)
{
    runRemoteStage(false, callback);
}

void Core::loadRestrictionSettingsAsync(const OnLoadingProgress& callback)
{
    runRemoteStage(true, callback);
}

// The retry comes back through a timer and a new task, so no thread is occupied during the pause.
// The queued task owns the Core while the attempt runs; only the wait between attempts holds it
// weakly.
void Core::runRemoteStage(bool restriction, const OnLoadingProgress& callback)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    runAsync(
        [self, restriction, callback]
        {
            // Quitting while offline must not sit through the retries.
            if (self->loading_->stopping())
                return;
            const bool done = restriction ? self->loadRestrictionSettings() : self->loadSettings();
            if (done)
            {
                // The callback gets the value raiseProgress returns, not the 4 or 6 passed in,
                // because the progress is shared with the rest of the loading.
                const unsigned progress = self->raiseProgress(restriction ? 6 : 4);
                if (callback)
                    callback(progress, restriction ? CoreLoadingState::RestrictionSettingsLoaded
                                                   : CoreLoadingState::RemoteSettings);
                return;
            }
            // Asked again because the attempt itself can take long: a stop that came during the
            // download must not start another wait.
            if (self->loading_->stopping())
                return;
            // The wait may be long; it must not keep an abandoned engine alive.
            const boost::weak_ptr<Core> weak = self;
            const AsyncTimerPtr wait =
                self->runAsyncTimeoutWeak(self->options_.remoteSettingsPause,
                                          [weak, restriction, callback]
                                          {
                                              if (const boost::shared_ptr<Core> core = weak.lock())
                                                  core->runRemoteStage(restriction, callback);
                                          });
            // Kept so that cancelRemoteWait can end the pause early.
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->remoteWait_ = wait;
        });
}

unsigned Core::raiseProgress(unsigned atLeast)
{
    return loading_->raise(atLeast);
}

unsigned Core::increaseProgress(unsigned step, unsigned upper)
{
    return loading_->increase(step, upper);
}

// The timer is taken out under the lock but cancelled outside it, so whatever cancelling sets off
// may lock mutex_ itself. After the swap the member is empty, and a second call does nothing.
void Core::cancelRemoteWait()
{
    AsyncTimerPtr wait;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait.swap(remoteWait_);
    }
    if (wait)
        wait->cancel();
}

void Core::load(const OnLoadingProgress& callback)
{
    loading_->load(callback);
}

void Core::cleanupCache(const OnLoadingProgress& progress)
{
    loading_->cleanupCache(progress);
}

void Core::cleanupDatabase()
{
    loading_->cleanupDatabase();
}

unsigned Core::loadingProgress() const
{
    return loading_->progress();
}

} // namespace instagramcommunity
} // namespace velquor
