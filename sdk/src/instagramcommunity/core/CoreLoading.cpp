// The Core's staged loading at start-up, and the cache and database
// cleanups that follow it.

#include <velquor/instagramcommunity/Core.h>

#include "accounts/details/AccountsRegistry.h"

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/throw_exception.hpp>

#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/DataWorker.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/Refresh.h>
#include <velquor/instagramcommunity/User.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/sqlite/Statement.h>

#include "../../details/CurrentException.h"
#include "core/details/LoadingProgress.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const unsigned kRefreshFirst = 50;
const unsigned kRefreshLast = 54;
const unsigned kCleanupLast = 97;
const char kLastCleanup[] = "lastCleanup";

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The own user of a registered account; null when it has none.
boost::shared_ptr<User> ownUser(const boost::shared_ptr<AccountContext>& context)
{
    const boost::shared_ptr<Account> account = context ? context->account() : nullptr;
    return account ? account->user() : nullptr;
}

// Removes the regular files below folder whose names, without their last
// extension, are not among knownIds. Folders stay. Throws when the folder
// cannot be walked; a file that cannot be removed is left.
void cleanupCacheImpl(const std::unordered_set<std::string>& knownIds, const std::string& folder)
{
    std::vector<std::filesystem::path> unknown;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::u8path(folder)))
    {
        const std::string id = entry.path().stem().u8string();
        if (knownIds.count(id) == 0 && entry.is_regular_file())
            unknown.push_back(entry.path());
    }
    for (const std::filesystem::path& path : unknown)
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

} // namespace

// Every report of a run reaches each joined caller, in the order they came.
class Core::LoadingProgressHandler
{
public:
    void addHandler(const OnLoadingProgress& callback)
    {
        if (callback)
            signal_.connect(callback);
    }

    void operator()(unsigned progress, CoreLoadingState state) { signal_(progress, state); }

    // The run under way: kept here while its stages wait, since a stage
    // dropped by dispose drops its resume callback with it.
    boost::shared_ptr<LoadCoroContext> run;

private:
    boost::signals2::signal<void(unsigned, CoreLoadingState)> signal_;
};

struct Core::LoadCoroContext
{
    enum Position
    {
        Start,
        AfterInternalSettings,
        AfterRestrictionSettings,
        AfterUserRefresh,
        Ended,
    };

    explicit LoadCoroContext(const boost::weak_ptr<LoadingProgressHandler>& handler) : handler(handler) {}

    Position position = Start;
    // The accounts of the refresh, as the map held them after loading: the
    // map may change while a refresh is awaited.
    std::vector<boost::uuids::uuid> accounts;
    std::size_t cursor = 0;
    unsigned visited = 0;
    unsigned step = 1;
    unsigned divider = 1;
    // The handler holds the run, not the reverse.
    boost::weak_ptr<LoadingProgressHandler> handler;
};

void Core::load(const OnLoadingProgress& callback)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    runAsync([self, callback] { self->startLoading(callback); });
}

void Core::startLoading(const OnLoadingProgress& callback)
{
    if (callback)
        callback(0, CoreLoadingState::Started);
    log()->write(LogLevel::Info, "Core", "Loading data");
    if (loaded_)
    {
        log()->write(LogLevel::Warning, "Core", "Data already loaded");
        if (callback)
            callback(100, CoreLoadingState::Finished);
        return;
    }
    if (loadingInProgress_)
    {
        log()->write(LogLevel::Warning, "Core", "Loading in progress, add additional handler...");
        progressHandler_->addHandler(callback);
        return;
    }
    log()->write(LogLevel::Warning, "Core", "Normal loading process...");
    loadingInProgress_ = true;
    progressHandler_ = boost::make_shared<LoadingProgressHandler>();
    progressHandler_->addHandler(callback);
    const auto context = boost::make_shared<LoadCoroContext>(progressHandler_);
    progressHandler_->run = context;
    registry_->closeGate();
    loadContext_ = context;
    loadProcess(context);
}

void Core::loadProcess(boost::shared_ptr<LoadCoroContext> context)
{
    if (!context)
        return;
    if (!inMainThread())
    {
        // The run's steps belong to the engine main thread: it ends there.
        try
        {
            BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadProcess: invalid thread"));
        }
        catch (...)
        {
            log()->write(LogLevel::Error,
                         boost::format("loading error: %1%") % velquor::details::currentExceptionText());
        }
        const boost::shared_ptr<Core> self = shared_from_this();
        runAsync([self, context] { self->endRun(context, CoreLoadingState::Failed); });
        return;
    }
    if (context->position == LoadCoroContext::Ended)
        return;
    const boost::shared_ptr<Core> self = shared_from_this();
    try
    {
        loadStep(context);
    }
    catch (...)
    {
        failRun(context);
    }
}

void Core::loadStep(const boost::shared_ptr<LoadCoroContext>& context)
{
    if (stopping_)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: disposed during loading"));
    const boost::shared_ptr<Core> self = shared_from_this();
    const OnLoadingProgress resume = [self, context](unsigned, CoreLoadingState)
    { self->loadProcess(context); };
    const boost::shared_ptr<LoadingProgressHandler> handler = context->handler.lock();
    if (!handler)
        return;
    const OnLoadingProgress progress = [handler](unsigned value, CoreLoadingState state)
    { (*handler)(value, state); };

    switch (context->position)
    {
    case LoadCoroContext::Start:
        report(context, 1, CoreLoadingState::ConnectionSettings);
        loadHttpSettings();
        log()->write(LogLevel::Trace, "Core", "Loading internal settings...");
        report(context, 3, CoreLoadingState::RemoteSettings);
        context->position = LoadCoroContext::AfterInternalSettings;
        loadSettingsAsync(resume);
        return;
    case LoadCoroContext::AfterInternalSettings:
        log()->write(LogLevel::Trace, "Core", "Internal settings loaded");
        log()->write(LogLevel::Trace, "Core", "Loading restriction settings...");
        report(context, 5, CoreLoadingState::RemoteSettings);
        context->position = LoadCoroContext::AfterRestrictionSettings;
        loadRestrictionSettingsAsync(resume);
        return;
    case LoadCoroContext::AfterRestrictionSettings:
    {
        log()->write(LogLevel::Trace, "Core", "Restriction settings loaded");
        log()->write(LogLevel::Trace, "Core", "Loading data...");
        report(context, 7, CoreLoadingState::Accounts);
        loadAccounts(progress);
        log()->write(LogLevel::Trace, "Core", "Refresh data...");
        report(context, kRefreshFirst, CoreLoadingState::RefreshUsers);
        context->accounts = registry_->ids();
        const unsigned count = static_cast<unsigned>(context->accounts.size());
        if (count > 0)
        {
            context->step = calcProgressStep(kRefreshFirst, kRefreshLast, count);
            context->divider =
                calcSimpleDividerForProgressInterval(kRefreshFirst, kRefreshLast, count, context->step);
        }
        context->cursor = 0;
        break;
    }
    case LoadCoroContext::AfterUserRefresh:
        storeRefreshedUser(context->accounts[context->cursor]);
        if (context->visited % context->divider == 0)
            report(context, increaseProgress(context->step, kRefreshLast), CoreLoadingState::RefreshUsers);
        ++context->cursor;
        break;
    case LoadCoroContext::Ended:
        return;
    }

    // The next account with an own user, refreshed one at a time.
    for (; context->cursor < context->accounts.size(); ++context->cursor)
    {
        ++context->visited;
        const boost::shared_ptr<User> user = ownUser(registry_->find(context->accounts[context->cursor]));
        if (!user)
            continue;
        RefreshSettings settings;
        settings.downloadThumbnail = true;
        settings.refreshOwner = true;
        context->position = LoadCoroContext::AfterUserRefresh;
        user->refreshData(settings,
                          [resume](const RefreshResult&) { resume(0, CoreLoadingState::RefreshUsers); });
        return;
    }

    report(context, 55, CoreLoadingState::SearchTasks);
    loadSearches(progress);
    report(context, 68, CoreLoadingState::ActionTasks);
    loadActions(progress);
    log()->write(LogLevel::Trace, "Core", "Data loaded");
    report(context, 88, CoreLoadingState::CacheCleanup);
    cleanupCache(progress);
    loaded_ = true;
    loadingInProgress_ = false;
    report(context, 98, CoreLoadingState::Finishing);
    scheduleDatabaseCleanup();
    endRun(context, CoreLoadingState::Finished);
}

void Core::storeRefreshedUser(const boost::uuids::uuid& id)
{
    try
    {
        const boost::shared_ptr<User> user = ownUser(registry_->find(id));
        const boost::shared_ptr<User::Impl> impl = user ? user->getImpl() : nullptr;
        if (!impl)
            return;
        DownloadedMedia picture = impl->downloadedMedia();
        picture.databaseId(database().updateDownloadedMedia(picture.toDatabaseEntry()));
        impl->setDownloadedMedia(picture);
        impl->writeToDb();
    }
    catch (...)
    {
        log()->write(LogLevel::Error,
                     boost::format("refresh user error: %1%") % velquor::details::currentExceptionText());
    }
}

void Core::report(const boost::shared_ptr<LoadCoroContext>& context, unsigned atLeast, CoreLoadingState state)
{
    const unsigned value = raiseProgress(atLeast);
    if (const boost::shared_ptr<LoadingProgressHandler> handler = context->handler.lock())
        (*handler)(value, state);
}

void Core::failRun(const boost::shared_ptr<LoadCoroContext>& context)
{
    log()->write(LogLevel::Error,
                 boost::format("loading error: %1%") % velquor::details::currentExceptionText());
    endRun(context, CoreLoadingState::Failed);
}

void Core::endRun(const boost::shared_ptr<LoadCoroContext>& context, CoreLoadingState state)
{
    // One end per run: a late resume or a second failure finds it ended.
    if (!context || context->position == LoadCoroContext::Ended)
        return;
    context->position = LoadCoroContext::Ended;
    loaded_ = true;
    loadingInProgress_ = false;
    loadContext_.reset();
    const boost::shared_ptr<LoadingProgressHandler> handler = context->handler.lock();
    context->accounts.clear();
    raiseProgress(100);
    // Before any caller sees the end, so that its calls find the accounts.
    registry_->openGate();
    if (!handler)
        return;
    handler->run.reset();
    (*handler)(100, state);
}

void Core::stopLoading()
{
    stopping_ = true;
    AsyncTimerPtr wait;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait.swap(remoteWait_);
    }
    if (wait)
        wait->cancel();
    // Wakes a run that waits for a stage; it then ends at its next step.
    const boost::weak_ptr<Core> weak = weak_from_this();
    runAsync(
        [weak]
        {
            if (const boost::shared_ptr<Core> core = weak.lock())
                core->loadProcess(core->loadContext_.lock());
        });
}

void Core::scheduleDatabaseCleanup()
{
    const boost::shared_ptr<Core> self = shared_from_this();
    runAsyncTimeout(options_.databaseCleanupDelay,
                    [self] { self->runProcessing([self] { self->cleanupDatabase(); }); });
}

// --- cleanups ---------------------------------------------------------------------------------

void Core::cleanupCache(const OnLoadingProgress& progress)
{
    std::int64_t last = 0;
    try
    {
        const boost::shared_ptr<sqlite::Metadata> metadata = database().metadata();
        const sqlite::ConnectionPtr connection = metadata->owner();
        sqlite::Connection::LockType lock(*connection);
        const sqlite::StatementPtr statement =
            connection->statement(lock, "SELECT value FROM meta WHERE name = ?");
        statement->bind(lock, 0, std::string(kLastCleanup));
        const sqlite::DataReaderPtr reader = statement->reader(lock);
        if (!reader->eof())
        {
            boost::optional<std::int64_t> value;
            reader->get(lock, 0, value);
            last = value.value_or(0);
        }
    }
    catch (...)
    {
        last = 0;
    }
    const std::int64_t interval =
        std::chrono::duration_cast<std::chrono::seconds>(options_.cacheCleanupInterval).count();
    if (now() - interval <= last)
        return;

    try
    {
        log()->write(LogLevel::Info, "Core", "Perform cache cleanup");
        // Without a data folder the paths would be relative to whatever the
        // working directory holds.
        if (tempPath().empty())
            BOOST_THROW_EXCEPTION(std::runtime_error("no data folder"));
        const std::unordered_set<std::string> knownIds = database().enumerateMediaFiles();
        auto advance = [this, &progress]
        {
            const unsigned value = increaseProgress(3, kCleanupLast);
            if (progress)
                progress(value, CoreLoadingState::CacheCleanup);
        };
        advance();
        cleanupCacheImpl(knownIds, photoPath());
        advance();
        cleanupCacheImpl(knownIds, userPath());
        advance();
        const boost::shared_ptr<sqlite::Metadata> metadata = database().metadata();
        sqlite::Metadata::LockType lock(*metadata->owner());
        metadata->set(lock, kLastCleanup, now());
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core",
                     boost::format("Cache cleanup failed: %1%") % velquor::details::currentExceptionText());
    }
}

void Core::cleanupDatabase()
{
    try
    {
        log()->write(LogLevel::Trace, "Core", "Cleaning database...");
        database().cleanupUnusedUsers();
        database().cleanupUnusedPhotos();
        database().vacuum();
        log()->write(LogLevel::Trace, "Core", "Database has been cleaned");
    }
    catch (...)
    {
        try
        {
            log()->write(LogLevel::Error, "Core",
                         boost::format("Database cleanup failed: %1%") %
                             velquor::details::currentExceptionText());
        }
        catch (...)
        {
        }
    }
}

} // namespace instagramcommunity
} // namespace velquor
