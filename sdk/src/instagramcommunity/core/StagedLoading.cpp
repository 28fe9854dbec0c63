// The Core's staged loading at start-up, and the cache and database
// cleanups that follow it.

#include "core/details/StagedLoading.h"

#include "core/details/AccountsRegistry.h"

#include <algorithm>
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
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Refresh.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/sqlite/Statement.h>

#include "../../details/CurrentException.h"
#include "common/details/LoadingProgress.h"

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
class StagedLoading::ProgressHandler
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
    boost::shared_ptr<Run> run;

private:
    boost::signals2::signal<void(unsigned, CoreLoadingState)> signal_;
};

struct StagedLoading::Run
{
    enum Position
    {
        Start,
        AfterInternalSettings,
        AfterRestrictionSettings,
        AfterUserRefresh,
        Ended,
    };

    explicit Run(const boost::weak_ptr<ProgressHandler>& handler) : handler(handler) {}

    Position position = Start;
    // The accounts of the refresh, as the map held them after loading: the
    // map may change while a refresh is awaited.
    std::vector<boost::uuids::uuid> accounts;
    std::size_t cursor = 0;
    unsigned visited = 0;
    unsigned step = 1;
    unsigned divider = 1;
    // The handler holds the run, not the reverse.
    boost::weak_ptr<ProgressHandler> handler;
};

StagedLoading::StagedLoading(Core& core) : core_(core) {}

StagedLoading::~StagedLoading() = default;

void StagedLoading::load(const OnLoadingProgress& callback)
{
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    core_.runAsync([self, callback] { self->loading_->start(callback); });
}

void StagedLoading::start(const OnLoadingProgress& callback)
{
    if (callback)
        callback(0, CoreLoadingState::Started);
    core_.log()->write(LogLevel::Info, "Core", "Loading data");
    if (loaded_)
    {
        core_.log()->write(LogLevel::Info, "Core", "Data already loaded");
        if (callback)
            callback(100, CoreLoadingState::Finished);
        return;
    }
    if (inProgress_)
    {
        core_.log()->write(LogLevel::Info, "Core", "Loading in progress, add additional handler...");
        handler_->addHandler(callback);
        return;
    }
    core_.log()->write(LogLevel::Info, "Core", "Normal loading process...");
    inProgress_ = true;
    // A run after a failed one counts its own progress again.
    progress_ = 0;
    handler_ = boost::make_shared<ProgressHandler>();
    handler_->addHandler(callback);
    const auto context = boost::make_shared<Run>(handler_);
    if (done_ >= Done::Settings)
        context->position = Run::AfterRestrictionSettings;
    handler_->run = context;
    core_.registry_->closeGate();
    run_ = context;
    process(context);
}

void StagedLoading::process(const boost::shared_ptr<Run>& context)
{
    if (!context)
        return;
    if (!core_.inMainThread())
    {
        // The run's steps belong to the engine main thread: it ends there.
        try
        {
            BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadProcess: invalid thread"));
        }
        catch (...)
        {
            core_.log()->write(LogLevel::Error, boost::format("loading error: %1%") %
                                                    velquor::details::currentExceptionText());
        }
        const boost::shared_ptr<Core> self = core_.shared_from_this();
        core_.runAsync([self, context] { self->loading_->endRun(context, CoreLoadingState::Failed); });
        return;
    }
    if (context->position == Run::Ended)
        return;
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    try
    {
        step(context);
    }
    catch (...)
    {
        failRun(context);
    }
}

void StagedLoading::step(const boost::shared_ptr<Run>& context)
{
    if (stopping_)
        BOOST_THROW_EXCEPTION(std::runtime_error("Core: disposed during loading"));
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    const OnLoadingProgress resume = [self, context](unsigned, CoreLoadingState)
    { self->loading_->process(context); };
    const boost::shared_ptr<ProgressHandler> handler = context->handler.lock();
    if (!handler)
        return;
    const OnLoadingProgress progress = [handler](unsigned value, CoreLoadingState state)
    { (*handler)(value, state); };

    switch (context->position)
    {
    case Run::Start:
        report(context, 1, CoreLoadingState::ConnectionSettings);
        core_.loadHttpSettings();
        core_.log()->write(LogLevel::Trace, "Core", "Loading internal settings...");
        report(context, 3, CoreLoadingState::RemoteSettings);
        context->position = Run::AfterInternalSettings;
        core_.loadSettingsAsync(resume);
        return;
    case Run::AfterInternalSettings:
        core_.log()->write(LogLevel::Trace, "Core", "Internal settings loaded");
        core_.log()->write(LogLevel::Trace, "Core", "Loading restriction settings...");
        report(context, 5, CoreLoadingState::RemoteSettings);
        context->position = Run::AfterRestrictionSettings;
        core_.loadRestrictionSettingsAsync(resume);
        return;
    case Run::AfterRestrictionSettings:
    {
        if (done_ < Done::Settings)
        {
            core_.log()->write(LogLevel::Trace, "Core", "Restriction settings loaded");
            done_ = Done::Settings;
        }
        core_.log()->write(LogLevel::Trace, "Core", "Loading data...");
        // One warm-up for the whole run: the per-account loads after it
        // read a cached file.
        core_.database().warmUpForLoading();
        if (done_ < Done::Accounts)
        {
            report(context, 7, CoreLoadingState::Accounts);
            core_.loadAccounts(progress);
            done_ = Done::Accounts;
        }
        if (done_ < Done::Refresh)
        {
            core_.log()->write(LogLevel::Trace, "Core", "Refresh data...");
            report(context, kRefreshFirst, CoreLoadingState::RefreshUsers);
            context->accounts = core_.registry_->ids();
        }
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
    case Run::AfterUserRefresh:
        storeRefreshedUser(context->accounts[context->cursor]);
        if (context->visited % context->divider == 0)
            report(context, increase(context->step, kRefreshLast), CoreLoadingState::RefreshUsers);
        ++context->cursor;
        break;
    case Run::Ended:
        return;
    }

    // The next account with an own user, refreshed one at a time.
    for (; context->cursor < context->accounts.size(); ++context->cursor)
    {
        ++context->visited;
        const boost::shared_ptr<User> user =
            ownUser(core_.registry_->find(context->accounts[context->cursor]));
        if (!user)
            continue;
        RefreshSettings settings;
        settings.downloadThumbnail = true;
        settings.refreshOwner = true;
        context->position = Run::AfterUserRefresh;
        user->refreshData(settings,
                          [resume](const RefreshResult&) { resume(0, CoreLoadingState::RefreshUsers); });
        return;
    }

    done_ = std::max(done_, Done::Refresh);
    if (done_ < Done::Searches)
    {
        report(context, 55, CoreLoadingState::SearchTasks);
        core_.loadSearches(progress);
        done_ = Done::Searches;
    }
    if (done_ < Done::Actions)
    {
        report(context, 68, CoreLoadingState::ActionTasks);
        core_.loadActions(progress);
        done_ = Done::Actions;
    }
    core_.log()->write(LogLevel::Trace, "Core", "Data loaded");
    report(context, 88, CoreLoadingState::CacheCleanup);
    cleanupCache(progress);
    loaded_ = true;
    inProgress_ = false;
    report(context, 98, CoreLoadingState::Finishing);
    scheduleDatabaseCleanup();
    endRun(context, CoreLoadingState::Finished);
}

void StagedLoading::storeRefreshedUser(const boost::uuids::uuid& id)
{
    try
    {
        const boost::shared_ptr<AccountContext> context = core_.registry_->find(id);
        const boost::shared_ptr<User> user = ownUser(context);
        const boost::shared_ptr<User::Impl> impl = user ? user->getImpl() : nullptr;
        if (!impl)
            return;
        DownloadedMedia picture = impl->downloadedMedia();
        picture.databaseId(core_.database().updateDownloadedMedia(picture.toDatabaseEntry()));
        impl->setDownloadedMedia(picture);
        impl->writeToDb();
        // An account stored without the link to its own user (an older
        // file, a failed write when it was added) is linked now: unlinked,
        // the next start finds no row to update and adds a user and a
        // picture again.
        if (!context->selfUser())
        {
            context->setSelfUser(user);
            core_.registry_->addRelationship(context->account(), user, DatabaseRelationshipType::SelfUser,
                                             now());
        }
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, boost::format("refresh user error: %1%") %
                                                velquor::details::currentExceptionText());
    }
}

void StagedLoading::report(const boost::shared_ptr<Run>& context, unsigned atLeast, CoreLoadingState state)
{
    const unsigned value = raise(atLeast);
    if (const boost::shared_ptr<ProgressHandler> handler = context->handler.lock())
        (*handler)(value, state);
}

void StagedLoading::failRun(const boost::shared_ptr<Run>& context)
{
    core_.log()->write(LogLevel::Error,
                       boost::format("loading error: %1%") % velquor::details::currentExceptionText());
    endRun(context, CoreLoadingState::Failed);
}

void StagedLoading::endRun(const boost::shared_ptr<Run>& context, CoreLoadingState state)
{
    // One end per run: a late resume or a second failure finds it ended.
    if (!context || context->position == Run::Ended)
        return;
    context->position = Run::Ended;
    // A failed run leaves loading open: the next load starts again where
    // this one failed.
    loaded_ = state == CoreLoadingState::Finished;
    inProgress_ = false;
    run_.reset();
    const boost::shared_ptr<ProgressHandler> handler = context->handler.lock();
    context->accounts.clear();
    raise(100);
    // Before any caller sees the end, so that its calls find the accounts.
    core_.registry_->openGate();
    if (!handler)
        return;
    handler->run.reset();
    (*handler)(100, state);
}

void StagedLoading::stop()
{
    stopping_ = true;
    core_.cancelRemoteWait();
    // Wakes a run that waits for a stage; it then ends at its next step.
    const boost::weak_ptr<Core> weak = core_.weak_from_this();
    core_.runAsync(
        [weak]
        {
            if (const boost::shared_ptr<Core> core = weak.lock())
                core->loading_->resume();
        });
}

void StagedLoading::resume()
{
    process(run_.lock());
}

unsigned StagedLoading::raise(unsigned atLeast)
{
    unsigned current = progress_.load();
    for (;;)
    {
        unsigned wanted = current;
        trySetProgress(atLeast, wanted);
        if (wanted == current || progress_.compare_exchange_weak(current, wanted))
            return wanted;
    }
}

unsigned StagedLoading::increase(unsigned step, unsigned upper)
{
    unsigned value = progress();
    tryIncreaseProgress(step, value, upper);
    return raise(value);
}

void StagedLoading::scheduleDatabaseCleanup()
{
    const boost::shared_ptr<Core> self = core_.shared_from_this();
    core_.runAsyncTimeout(core_.options().databaseCleanupDelay,
                          [self] { self->runProcessing([self] { self->loading_->cleanupDatabase(); }); });
}

// --- cleanups ---------------------------------------------------------------------------------

void StagedLoading::cleanupCache(const OnLoadingProgress& progress)
{
    // A database made in this run names none of the files made before it: it
    // may be one a person removed or one that was lost, and the files are
    // all that is left of its posts. The next run's cleanup does the work.
    if (core_.database().madeAtOpen())
    {
        core_.log()->write(LogLevel::Info, "Core",
                           "Cache cleanup left to the next run: the database was made in this one");
        return;
    }
    std::int64_t last = 0;
    try
    {
        const boost::shared_ptr<sqlite::Metadata> metadata = core_.database().metadata();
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
        std::chrono::duration_cast<std::chrono::seconds>(core_.options().cacheCleanupInterval).count();
    if (now() - interval <= last)
        return;

    try
    {
        core_.log()->write(LogLevel::Info, "Core", "Perform cache cleanup");
        // Without a data folder the paths would be relative to whatever the
        // working directory holds.
        if (core_.tempPath().empty())
            BOOST_THROW_EXCEPTION(std::runtime_error("no data folder"));
        const std::unordered_set<std::string> knownIds = core_.database().enumerateMediaFiles();
        auto advance = [this, &progress]
        {
            const unsigned value = increase(3, kCleanupLast);
            if (progress)
                progress(value, CoreLoadingState::CacheCleanup);
        };
        advance();
        cleanupCacheImpl(knownIds, core_.photoPath());
        advance();
        cleanupCacheImpl(knownIds, core_.userPath());
        advance();
        const boost::shared_ptr<sqlite::Metadata> metadata = core_.database().metadata();
        sqlite::Metadata::LockType lock(*metadata->owner());
        metadata->set(lock, kLastCleanup, now());
    }
    catch (...)
    {
        core_.log()->write(LogLevel::Error, "Core",
                           boost::format("Cache cleanup failed: %1%") %
                               velquor::details::currentExceptionText());
    }
}

void StagedLoading::cleanupDatabase()
{
    try
    {
        core_.log()->write(LogLevel::Trace, "Core", "Cleaning database...");
        core_.database().cleanupUnusedUsers();
        core_.database().cleanupUnusedPhotos();
        core_.database().vacuum();
        core_.log()->write(LogLevel::Trace, "Core", "Database has been cleaned");
    }
    catch (...)
    {
        try
        {
            core_.log()->write(LogLevel::Error, "Core",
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
