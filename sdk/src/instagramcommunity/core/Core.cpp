#include <velquor/instagramcommunity/core/Core.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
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
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/services/ReceiveComments.h>
#include <velquor/instagramcommunity/services/UserPosts.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
#include "accounts/details/AccountsRegistry.h"
#include "common/details/JsonText.h"
#include "common/details/LoadingProgress.h"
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

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/75.0.3770.80 Safari/537.36";

boost::shared_ptr<velquor::Log> orEmpty(const boost::shared_ptr<velquor::Log>& log)
{
    return log ? log : velquor::Log::createEmpty();
}

AsyncContext::ExceptionHandler poolExceptionHandler(const boost::shared_ptr<velquor::Log>& log)
{
    return [log](boost::exception_ptr error)
    {
        try
        {
            orEmpty(log)->write(LogLevel::Error, "ThreadPool", boost::diagnostic_information(error));
        }
        catch (...)
        {
        }
    };
}

std::string preparedTempPath(const std::string& folder)
{
    if (!folder.empty())
        prepareTempPath(folder);
    return folder;
}

long currentTime()
{
    return static_cast<long>(std::time(nullptr));
}

} // namespace

void prepareTempPath(const std::string& folder)
{
    const std::filesystem::path root = std::filesystem::u8path(folder);
    if (!std::filesystem::exists(root))
        BOOST_THROW_EXCEPTION(std::runtime_error("Path not exist"));
    for (const char* area : {"photos", "users", "classification"})
        std::filesystem::create_directories(root / area);
    char name[3];
    for (int i = 0; i < 256; ++i)
    {
        std::snprintf(name, sizeof name, "%02X", i);
        std::filesystem::create_directories(root / "photos" / name);
        std::filesystem::create_directories(root / "users" / name);
    }
}

std::string formatFileId(const std::string& name)
{
    std::int32_t sum = 0;
    for (const char c : name)
        sum += static_cast<signed char>(c);
    // Names are ASCII; a non-ASCII one must still land in one of the 256.
    const int id = ((sum % 256) + 256) % 256;
    return (boost::format("%02X") % id).str();
}

std::string logPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty())
        return std::string();
    return (boost::format("%1%//%2%_%3%.log") % folder % name % velquor::Log::formatDateTime()).str();
}

boost::shared_ptr<Core> Core::create(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile,
                                     const std::string& tempPath, const CoreOptions& options)
{
    boost::shared_ptr<Core> core(new Core(log, dbFile, tempPath, options));
    std::promise<void> started;
    std::future<void> done = started.get_future();
    Core* raw = core.get();
    core->runAsync(
        [raw, &started]
        {
            raw->mainThreadId_ = std::this_thread::get_id();
            raw->mainThreadSet_ = true;
            started.set_value();
        });
    done.wait();
    core->watchProxy();
    return core;
}

Core::Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile, const std::string& tempPath,
           const CoreOptions& options)
    : AsyncContext(poolExceptionHandler(log)), options_(options), log_(log),
      cryptography_(Cryptography::create()), settings_(CoreSettings::coreSettingsDefaultFromJson()),
      tempPath_(preparedTempPath(tempPath)), database_(new Database(dbFile, this)),
      registry_(std::make_unique<AccountsRegistry>(*this)),
      internalSettingsLoader_(
          new ApplicationSettings(getHttpContext(), std::string(), options.remoteSettingsOpenTimeout)),
      internalSettings_(instagram::InternalSettigns::createDefault()),
      restrictionSettingsLoader_(
          new ApplicationSettings(getHttpContext(), std::string(), options.remoteSettingsOpenTimeout)),
      classifiers_(std::make_unique<Classifiers>(*this)), userCache_(boost::make_shared<UserCache>()),
      photoIdentities_(std::make_unique<PhotoIdentities>()), loading_(std::make_unique<StagedLoading>(*this)),
      tasks_(std::make_unique<TaskOperations>(*this)), quick_(std::make_unique<QuickSearch>(*this))
{
    this->log()->write(LogLevel::Info, "Init IC Core, database: " + dbFile);
    getHttpContext().userAgent(kUserAgent);
}

Core::~Core()
{
    try
    {
        log()->write(LogLevel::Info, "Core", "Destructor");
    }
    catch (...)
    {
    }
}

void Core::dispose()
{
    // Owners may each dispose on the way out; the second finds nothing to do.
    if (disposed())
        return;
    auto owners = [this] { return MultipleInheritableEnableSharedFromThis::weak_from_this().use_count(); };
    // Each step stands alone: a database that cannot be written must not
    // keep the pools running or the database open.
    auto step = [this](const std::function<void()>& run)
    {
        try
        {
            run();
        }
        catch (...)
        {
            try
            {
                log()->write(LogLevel::Error, "Core",
                             boost::format("Core::dispose: unexpected error: %1%") %
                                 boost::current_exception_diagnostic_information());
            }
            catch (...)
            {
            }
        }
    };
    step(
        [&] {
            log()->write(LogLevel::Info, "Core",
                         boost::format("Stopping working threads... (%1%)") % owners());
        });
    // A run under way keeps other threads out of the accounts until it
    // ends: end it first.
    step([this] { loading_->stop(); });
    step(
        [this]
        {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                proxyConnection_.disconnect();
            }
            saveHttpSettings();
        });
    step([this] { registry_->clear(); });
    step(
        [this]
        {
            // Released outside the lock: each running download is cancelled.
            boost::shared_ptr<FileDownloads> released;
            std::lock_guard<std::mutex> lock(mutex_);
            released.swap(fileDownloads_);
        });
    step([this] { AsyncContext::dispose(); });
    // Only now: a task still running until the pools stopped may read them.
    step([this] { tasks_->releaseRestrictions(); });
    // With the engine thread gone no run can end any more; nobody may wait
    // for one.
    step([this] { registry_->openGate(); });
    step([this] { classifiers_->dispose(); });
    step([this] { installInternalSettings(boost::shared_ptr<instagram::InternalSettigns>()); });
    step([this] { quick_->release(); });
    step([this] { database_->dumpInfo(); });
    step([this] { database_->close(); });
    step([&] { log()->write(LogLevel::Info, "Core", boost::format("Threads stopped, [%1%]") % owners()); });
}

bool Core::inMainThread() const
{
    if (!mainThreadSet_)
        BOOST_THROW_EXCEPTION(std::runtime_error("Invalid main thread id"));
    return std::this_thread::get_id() == mainThreadId_;
}

boost::weak_ptr<Core> Core::weak_from_this()
{
    try
    {
        return shared_from_this();
    }
    catch (const boost::bad_weak_ptr&)
    {
        return boost::weak_ptr<Core>();
    }
}

const CoreOptions& Core::options() const
{
    return options_;
}

long Core::statsNow() const
{
    return options_.statsClock ? options_.statsClock() : static_cast<long>(std::time(nullptr));
}

const instagram::SiteAddress& Core::site() const
{
    return options_.site;
}

boost::shared_ptr<velquor::Log> Core::log() const
{
    return orEmpty(log_);
}

boost::shared_ptr<velquor::Log> Core::logPtr() const
{
    return log_;
}

Database& Core::database()
{
    return *database_;
}

const Database& Core::database() const
{
    return *database_;
}

const AsyncContext& Core::executor() const
{
    return *this;
}

http::HttpRequestPerformPtr Core::requestPerformer(const boost::shared_ptr<Account>& account)
{
    return ICHttpRequestPerform::create(shared_from_this(), account);
}

boost::shared_ptr<ReceiveComments> Core::receiveComments(const boost::shared_ptr<Account>& account,
                                                         const std::string& code)
{
    return ReceiveComments::create(shared_from_this(), account, code);
}

boost::shared_ptr<UserPosts> Core::userPosts(const boost::shared_ptr<Account>& account,
                                             const std::string& userName)
{
    return UserPosts::create(shared_from_this(), account, userName);
}

boost::shared_ptr<Core> Core::owningCore()
{
    return shared_from_this();
}

PhotoIdentities& Core::photoIdentities()
{
    return *photoIdentities_;
}

Cryptography& Core::cryptography()
{
    return *cryptography_;
}

const Cryptography& Core::cryptography() const
{
    return *cryptography_;
}

boost::shared_ptr<const CoreSettings> Core::settings() const
{
    return boost::atomic_load(&settings_);
}

void Core::setCoreSettings(std::unique_ptr<CoreSettings>&& settings)
{
    boost::atomic_store(&settings_, boost::shared_ptr<const CoreSettings>(std::move(settings)));
}

boost::shared_ptr<instagram::InternalSettigns> Core::getInternalSettings() const
{
    return boost::atomic_load(&internalSettings_);
}

void Core::installInternalSettings(const boost::shared_ptr<instagram::InternalSettigns>& settings)
{
    boost::atomic_store(&internalSettings_, settings);
}

boost::shared_ptr<LabeledTimingEvents> Core::globalTimingEvents()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!globalTimingEvents_)
    {
        const long now = currentTime();
        globalTimingEvents_ = LabeledTimingEventsGlobal::create(
            shared_from_this(), details::secondsBefore(now, settings()->eventsControlIntervalGlobal()), now);
    }
    return globalTimingEvents_;
}

std::chrono::nanoseconds Core::getStandardActionTimeout() const
{
    return settings()->getActionDelay(actionsItensity());
}

DailyActionsLimits Core::dailyActionsLimits() const
{
    const boost::shared_ptr<const CoreSettings> current = settings();
    return DailyActionsLimitsCalculator::dailyActionsLimits(current->hardRateLimits());
}

ActionsIntensity Core::actionsItensity() const
{
    return tasks_->actionsIntensity();
}

void Core::setInternalSettingsUrl(const std::vector<std::string>& urls)
{
    internalSettingsLoader_->setUrl(urls);
}

void Core::setRestrictionSettingsUrl(const std::vector<std::string>& urls)
{
    restrictionSettingsLoader_->setUrl(urls);
}

void Core::setVersion(const std::string& version)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        version_ = version;
    }
    log()->write(LogLevel::Info, "Application version: " + version);
}

std::string Core::version() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

void Core::setSettingsFileForClassificatorsUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(mutex_);
    classificatorsUrl_ = url;
}

std::string Core::getSettingsFileForClassificatorsUrl() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return classificatorsUrl_;
}

void Core::setDisableActivityFeed(bool disabled)
{
    activityFeedDisabled_ = disabled;
}

bool Core::activityFeedDisabled() const
{
    return activityFeedDisabled_;
}

void Core::setDebugMode(bool on)
{
    debugMode_ = on;
    log()->write(LogLevel::Info, "Core", boost::format("Set debug mode: %1%") % (on ? 1 : 0));
}

bool Core::debugMode() const
{
    return debugMode_;
}

void Core::setDirectActionMode(bool on)
{
    directActionMode_ = on;
    log()->write(LogLevel::Info, "Core", boost::format("Set Direct Action Mode: %1%") % (on ? 1 : 0));
}

bool Core::directActionMode() const
{
    return directActionMode_;
}

bool Core::getClassificationEnable() const
{
    return classificationEnabled_;
}

bool Core::unfollowListEnabled() const
{
    return unfollowListEnabled_;
}

std::string Core::tempPath() const
{
    return tempPath_;
}

std::string Core::dataPath(const char* area, const std::string& name) const
{
    std::filesystem::path path = std::filesystem::u8path(tempPath_) / area;
    if (!name.empty())
        path /= formatFileId(name);
    return path.u8string();
}

std::string Core::photoPath() const
{
    return dataPath("photos", std::string());
}

std::string Core::userPath() const
{
    return dataPath("users", std::string());
}

std::string Core::photoPath(const std::string& name) const
{
    return dataPath("photos", name);
}

std::string Core::userPath(const std::string& name) const
{
    return dataPath("users", name);
}

void Core::saveHttpSettings()
{
    std::lock_guard<std::mutex> saving(saveMutex_);
    const boost::shared_ptr<http::HttpConnectionSettings> current = getHttpContext().connectionSettings();
    if (!current)
        return;
    std::string text;
    if (cryptography_->hasPrivateKey())
    {
        ConnectionSettingsSerializer::serialize(text, *current);
        text = cryptography_->encodeString(text);
        if (text.empty())
            BOOST_THROW_EXCEPTION(std::runtime_error("Core: connection settings could not be encrypted"));
    }
    else
    {
        // Without a key nothing secret is written: the proxy goes without
        // its user and password.
        http::HttpConnectionSettings stored(*current);
        http::HttpProxySettings proxy = stored.proxy();
        if (!proxy.user.empty() || !proxy.password.empty())
        {
            proxy.user.clear();
            proxy.password.clear();
            stored.setProxy(proxy);
            if (!credentialsWarned_.exchange(true))
                log()->write(LogLevel::Error, "Core",
                             "No key for stored secrets: the proxy's user and password are not stored");
        }
        ConnectionSettingsSerializer::serialize(text, stored);
    }
    const boost::shared_ptr<sqlite::Metadata> metadata = database_->metadata();
    const sqlite::ConnectionPtr connection = metadata->owner();
    if (!connection)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: the database is closed"));
    sqlite::Metadata::LockType lock(*connection);
    metadata->set(lock, "connection", text);
}

void Core::loadHttpSettings()
{
    try
    {
        std::string text;
        {
            const boost::shared_ptr<sqlite::Metadata> metadata = database_->metadata();
            const sqlite::ConnectionPtr connection = metadata->owner();
            if (!connection)
                BOOST_THROW_EXCEPTION(std::runtime_error("Core: the database is closed"));
            sqlite::Metadata::LockType lock(*connection);
            text = metadata->get(lock, "connection", std::string());
        }
        if (text.empty())
            return;
        if (cryptography_->hasPrivateKey())
            text = cryptography_->decodeString(text);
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

boost::shared_ptr<FileDownloads> Core::fileDownloads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (loading_->stopping())
        return boost::shared_ptr<FileDownloads>();
    if (!fileDownloads_)
        fileDownloads_ = boost::make_shared<FileDownloads>();
    return fileDownloads_;
}

boost::shared_ptr<http::HttpConnectionSettings> Core::freshHttpSettings()
{
    const boost::shared_ptr<http::HttpConnectionSettings> current = getHttpContext().connectionSettings();
    auto settings = boost::make_shared<http::HttpConnectionSettings>();
    if (current)
    {
        settings->caFile = current->caFile;
        settings->connectTo = current->connectTo;
        settings->maxBodySize = current->maxBodySize.load();
    }
    return settings;
}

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
    proxyConnection_.disconnect();
    if (!settings)
        return;
    // A session that ends without dispose (SIGTERM at logout) must not lose
    // the proxy the user just entered.
    const boost::weak_ptr<Core> weak = weak_from_this();
    proxyConnection_ = settings->proxyChanged.connect(
        [weak](const http::HttpProxySettings&)
        {
            const boost::shared_ptr<Core> core = weak.lock();
            if (!core)
                return;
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
        return false;
    try
    {
        installInternalSettings(
            instagram::InternalSettigns::createFromJson(internalSettingsLoader_->content()));
        log()->write(LogLevel::Info, "Core", "Internal settings parsed successfully");
        return true;
    }
    catch (...)
    {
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
        return false;
    try
    {
        const nlohmann::json document = details::parseJsonText(restrictionSettingsLoader_->content());
        auto member = [&document](const char* key)
        { return document.contains(key) ? document.at(key) : nlohmann::json(); };
        if (!document.is_object())
            BOOST_THROW_EXCEPTION(std::runtime_error("restriction settings: not an object"));
        setCoreSettings(CoreSettings::coreSettingsFormJson(member("rateLimits"), member("usersListSettings"),
                                                           member("userApplicationSettings")));
        log()->write(LogLevel::Info, "Core", "Restriction settings parsed successfully");
    }
    catch (...)
    {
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
                const unsigned progress = self->raiseProgress(restriction ? 6 : 4);
                if (callback)
                    callback(progress, restriction ? CoreLoadingState::RestrictionSettingsLoaded
                                                   : CoreLoadingState::RemoteSettings);
                return;
            }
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

// --- accounts: kept by the registry ---------------------------------------------------------

bool Core::onEngineThread() const
{
    return mainThreadSet_ && std::this_thread::get_id() == mainThreadId_;
}

void Core::watchActivity(const boost::shared_ptr<Account>& account, const boost::function<void()>& onUpdated)
{
    if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
        context->pollActivityFeed(onUpdated);
}

boost::weak_ptr<AccountContext> Core::accountContext(const boost::shared_ptr<const Account>& account) const
{
    return registry_->contextOf(account);
}

void Core::registerAccountContext(const boost::shared_ptr<Account>& account,
                                  const boost::weak_ptr<AccountContext>& context)
{
    registry_->attach(account, context);
}

bool Core::addAccount(boost::shared_ptr<Account> account)
{
    return registry_->add(account);
}

bool Core::updateAccount(boost::shared_ptr<Account> account)
{
    return registry_->update(account);
}

void Core::setAccountEnabled(boost::shared_ptr<Account> account, bool enabled)
{
    registry_->setEnabled(account, enabled);
}

bool Core::removeAccount(boost::shared_ptr<Account> account)
{
    return registry_->remove(account);
}

void Core::loadAccounts(const OnLoadingProgress& progress)
{
    registry_->load(progress);
}

void Core::addToRelationshipUsers(const boost::shared_ptr<Account>& account,
                                  const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                  long long timestamp)
{
    registry_->addRelationship(account, user, type, timestamp);
}

boost::shared_ptr<Account> Core::findAccount(const boost::uuids::uuid& id)
{
    const boost::shared_ptr<AccountContext> context = registry_->find(id);
    return context ? context->account() : boost::shared_ptr<Account>();
}

std::vector<boost::shared_ptr<Account>> Core::accounts()
{
    std::vector<boost::shared_ptr<Account>> result;
    for (const boost::shared_ptr<AccountContext>& context : registry_->contexts())
        result.push_back(context->account());
    return result;
}

unsigned Core::accountsCount() const
{
    return static_cast<unsigned>(registry_->size());
}

bool Core::accountEnabled(const boost::shared_ptr<const Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context && context->enabled();
}

bool Core::accountDisposing(const boost::shared_ptr<const Account>& account) const
{
    // Only an account on its way out: one being removed (its context
    // stopped) or already let go. A bare account is not disposing.
    const auto impl = boost::dynamic_pointer_cast<const AccountImpl>(account);
    if (impl && impl->disposed())
        return true;
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context && context->disposing();
}

LabeledTimingEvents& Core::events(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context || !context->timingEvents())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    // The context owns its log; callers use it while the account is live.
    return *context->timingEvents();
}

boost::shared_ptr<ActionsQueueAccount> Core::actionsQueueAccountPtr(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: broken account context"));
    return context->actionsQueueAccountPtr();
}

boost::shared_ptr<RelationshipUsers> Core::following(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->following() : RelationshipUsers::createFake();
}

boost::shared_ptr<RelationshipUsers> Core::followers(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->followers() : RelationshipUsers::createFake();
}

boost::shared_ptr<UserCache> Core::userCache(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->userCache() : userCache_;
}

std::vector<boost::shared_ptr<SearchTask>> Core::searchTasks(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->searchTasks().get() : std::vector<boost::shared_ptr<SearchTask>>();
}

std::vector<boost::shared_ptr<ActionsTask>> Core::actionTasks(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->actionTasks().get() : std::vector<boost::shared_ptr<ActionsTask>>();
}

void Core::setInfoServiceHost(const std::string& host, unsigned short port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    infoHost_ = host;
    infoPort_ = port;
}

std::string Core::infoServiceHost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return infoHost_;
}

unsigned short Core::infoServicePort() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return infoPort_;
}

// --- post schedulers: each call goes to the account's own scheduler ---------------------------

boost::shared_ptr<PostScheduler> Core::postScheduler(const boost::shared_ptr<Account>& account) const
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    return context ? context->postScheduler() : boost::shared_ptr<PostScheduler>();
}

template <class Result, class Call>
Result Core::passToScheduler(const boost::shared_ptr<Account>& account, const char* operation,
                             Result fallback, Call&& call) const
{
    try
    {
        const boost::shared_ptr<PostScheduler> scheduler = postScheduler(account);
        return scheduler ? call(*scheduler) : fallback;
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core",
                     boost::format("Core::%1% error: %2%") % operation %
                         velquor::details::currentExceptionText());
        return fallback;
    }
}

boost::signals2::connection
Core::subscribeOnSchedulerStateChanges(const boost::shared_ptr<Account>& account,
                                       const boost::function<void(PostSchedulerState)>& callback)
{
    return passToScheduler(account, "subscribeOnSchedulerStateChanges", boost::signals2::connection(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.subscribeOnSchedulerStateChanges(callback); });
}

boost::signals2::connection Core::subscribeOnScheduledPostsChanges(
    const boost::shared_ptr<Account>& account,
    const boost::function<void(const boost::shared_ptr<Post>&, const boost::system::error_code&,
                               const boost::system::error_code&)>& callback)
{
    return passToScheduler(account, "subscribeOnScheduledPostsChanges", boost::signals2::connection(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.subscribeOnScheduledPostsChanges(callback); });
}

PostSchedulerState Core::postSchedulerState(const boost::shared_ptr<Account>& account) const
{
    return passToScheduler(account, "postSchedulerState", PostSchedulerState::None,
                           [](PostScheduler& scheduler) { return scheduler.state(); });
}

void Core::startPostsScheduler(const boost::shared_ptr<Account>& account)
{
    passToScheduler(account, "startPostsScheduler", false,
                    [](PostScheduler& scheduler)
                    {
                        scheduler.start();
                        return true;
                    });
}

void Core::resumePostsScheduler(const boost::shared_ptr<Account>& account)
{
    passToScheduler(account, "resumePostsScheduler", false,
                    [](PostScheduler& scheduler)
                    {
                        scheduler.resume();
                        return true;
                    });
}

boost::shared_ptr<Post> Core::addScheduledPost(const boost::shared_ptr<Account>& account,
                                               const PostParameters& parameters)
{
    return passToScheduler(account, "addScheduledPost", boost::shared_ptr<Post>(),
                           [&](PostScheduler& scheduler) { return scheduler.addScheduledPost(parameters); });
}

boost::shared_ptr<Post> Core::replaceScheduledPost(const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<Post>& post,
                                                   const PostParameters& parameters)
{
    return passToScheduler(account, "replaceScheduledPost", boost::shared_ptr<Post>(),
                           [&](PostScheduler& scheduler)
                           { return scheduler.replaceScheduledPost(post, parameters); });
}

bool Core::removeScheduledPost(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Post>& post)
{
    return passToScheduler(account, "removeScheduledPost", false,
                           [&](PostScheduler& scheduler) { return scheduler.removePost(post); });
}

std::vector<boost::shared_ptr<Post>> Core::getScheduledPosts(const boost::shared_ptr<Account>& account) const
{
    return passToScheduler(account, "getScheduledPosts", std::vector<boost::shared_ptr<Post>>(),
                           [](PostScheduler& scheduler) { return scheduler.posts(); });
}

void Core::postToSchedulers(const boost::function<void(Core&)>& store,
                            const boost::function<void(PostScheduler&)>& apply)
{
    tasks_->postToAccounts(store,
                           [apply](AccountContext& context)
                           {
                               if (const boost::shared_ptr<PostScheduler> scheduler = context.postScheduler())
                                   apply(*scheduler);
                           });
}

void Core::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    postToSchedulers([value](Core& core) { core.schedulerPostingPriority_ = static_cast<int>(value); },
                     [value](PostScheduler& scheduler) { scheduler.setSchedulerPostingPriority(value); });
}

void Core::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    postToSchedulers([value](Core& core) { core.schedulerBehaviorAfterError_ = static_cast<int>(value); },
                     [value](PostScheduler& scheduler) { scheduler.setSchedulerBehaviorAfterError(value); });
}

SchedulerPostingPriority Core::schedulerPostingPriority() const
{
    return static_cast<SchedulerPostingPriority>(schedulerPostingPriority_.load());
}

SchedulerBehaviorAfterError Core::schedulerBehaviorAfterError() const
{
    return static_cast<SchedulerBehaviorAfterError>(schedulerBehaviorAfterError_.load());
}

// --- photo check ----------------------------------------------------------------------------

void Core::checkPhoto(const boost::shared_ptr<Account>& account, const std::string& code,
                      const boost::function<void(CheckResult, boost::shared_ptr<Photo>)>& callback)
{
    boost::shared_ptr<CheckPhotoWorker> worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!checkPhotoWorker_)
            checkPhotoWorker_ = boost::make_shared<CheckPhotoWorker>(shared_from_this());
        worker = checkPhotoWorker_;
    }
    worker->check(account, code, callback, options_.photoCheckSpacing);
}

// --- classifiers ----------------------------------------------------------------------------

void Core::setClassificationEnable(bool enable)
{
    classificationEnabled_ = enable;
    if (!enable)
        return;
    for (TargetVariable target :
         {TargetVariable::interesting, TargetVariable::gender, TargetVariable::language})
        createClassificator(target);
}

void Core::createClassificator(const TargetVariable& target)
{
    classifiers_->create(target);
}

boost::shared_ptr<instagramml::AccountClassificator>
Core::getAccountClassificator(TargetVariable target) const
{
    return classifiers_->find(target);
}

// --- quick searches and positions: kept by the quick search ---------------------------------

void Core::searchUsers(const boost::shared_ptr<Account>& account, const std::string& text,
                       const boost::function<void(const std::vector<boost::shared_ptr<User>>&)>& callback,
                       bool continueSearch)
{
    quick_->searchUsers(account, text, callback, continueSearch);
}

void Core::searchHashtags(
    const boost::shared_ptr<Account>& account, const std::string& text,
    const boost::function<void(const std::vector<boost::shared_ptr<Hashtag>>&)>& callback,
    bool continueSearch)
{
    quick_->searchHashtags(account, text, callback, continueSearch);
}

void Core::searchPlaces(
    const boost::shared_ptr<Account>& account, const std::string& text,
    const boost::function<void(const std::string&, const std::vector<boost::shared_ptr<Place>>&)>& callback,
    bool continueSearch)
{
    quick_->searchPlaces(account, text, callback, continueSearch);
}

boost::shared_ptr<SearchTask>
Core::createSimpleSearchTask(const boost::shared_ptr<Account>& account,
                             const boost::shared_ptr<SearchTaskSettings>& settings)
{
    return quick_->createSimpleSearchTask(account, settings);
}

void Core::queryCurrentLocation(boost::function<void(const GeoPosition&)> callback)
{
    quick_->queryCurrentLocation(std::move(callback));
}

GeoPosition Core::currentLocation() const
{
    return quick_->currentLocation();
}

void Core::keepPositionsFresh()
{
    quick_->keepPositionsFresh();
}

boost::shared_ptr<CancellationToken> Core::scanLocations(
    const boost::shared_ptr<Account>& account, const GeoBoundary& boundary,
    const boost::function<void(const std::vector<boost::shared_ptr<Place>>&, int, bool)>& callback)
{
    return quick_->scanLocations(account, boundary, callback);
}

// --- tasks and lists: kept by the task operations -------------------------------------------

boost::shared_ptr<SearchTask> Core::createSearchTask(const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<SearchTaskSettings>& settings)
{
    return tasks_->createSearchTask(account, settings);
}

void Core::removeSearchTask(const boost::shared_ptr<SearchTask>& task)
{
    tasks_->removeSearchTask(task);
}

boost::shared_ptr<ActionsTask> Core::createActionsTask(const boost::shared_ptr<Account>& account,
                                                       InstagramActionType type,
                                                       const boost::shared_ptr<ActionTaskSettings>& settings)
{
    return tasks_->createActionsTask(account, type, settings);
}

void Core::removeActionTask(const boost::shared_ptr<ActionsTask>& task)
{
    tasks_->removeActionTask(task);
}

void Core::pauseActions()
{
    tasks_->pauseActions();
}

void Core::resumeActions()
{
    tasks_->resumeActions();
}

void Core::setActionsIntensity(ActionsIntensity value)
{
    tasks_->setActionsIntensity(value);
}

void Core::applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions)
{
    tasks_->applyRestrictions(restrictions);
}

boost::shared_ptr<Restrictions> Core::restrictions() const
{
    return tasks_->restrictions();
}

void Core::setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value)
{
    tasks_->setOrderedActionsTaskPerforming(account, value);
}

bool Core::orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account)
{
    return tasks_->orderedActionsTaskPerforming(account);
}

void Core::loadSearches(const OnLoadingProgress& progress)
{
    tasks_->loadSearches(progress);
}

void Core::loadActions(const OnLoadingProgress& progress)
{
    tasks_->loadActions(progress);
}

boost::shared_ptr<RelationshipUsers> Core::blackList(const boost::shared_ptr<Account>& account)
{
    return tasks_->blackList(account);
}

boost::shared_ptr<RelationshipUsers> Core::unfollowList(const boost::shared_ptr<Account>& account)
{
    return tasks_->unfollowList(account);
}

void Core::addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    tasks_->addToBlackList(account, user);
}

void Core::addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo)
{
    tasks_->addToBlackList(account, photo);
}

void Core::removeFromBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    tasks_->removeFromBlackList(account, user);
}

void Core::removeFromUnfollowList(const boost::shared_ptr<Account>& account,
                                  const boost::shared_ptr<User>& user)
{
    tasks_->removeFromUnfollowList(account, user);
}

void Core::unfollowListEnabled(bool value)
{
    unfollowListEnabled_ = value;
}

void Core::addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo)
{
    tasks_->addToAffectedList(account, photo);
}

void Core::addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    tasks_->addToAffectedList(account, user);
}

std::vector<int> Core::actionsHistory(const boost::shared_ptr<Account>& account,
                                      const std::set<InstagramActionType>& types, unsigned count,
                                      std::chrono::nanoseconds step,
                                      std::chrono::system_clock::time_point end)
{
    return tasks_->actionsHistory(account, types, count, step, end);
}

} // namespace instagramcommunity
} // namespace velquor
