/*
 * Builds, starts and shuts down the engine's central object, and gives access to the services it
 * owns. Core::create is the way in: it constructs the object, waits until the engine thread has
 * recorded its own id, and then begins watching the proxy. dispose() takes the parts down in a
 * fixed order, with the database closed after the threads have stopped. Settings are swapped as
 * whole objects through atomic pointers, while the version, the classifier address and the lazily
 * made global event log are guarded by mutex_. The factory methods that pass on shared_from_this()
 * need a Core owned by a shared pointer.
 */
#include <velquor/instagramcommunity/core/Core.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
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
#include <velquor/instagramcommunity/actions/ActionsTasksManager.h>
#include <velquor/instagramcommunity/common/ApplicationSettings.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/services/ActivityFeedPollTask.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncDownloadThumbnail.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchUsersAsyncModerate.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/sqlite/SQLiteAPI.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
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
#include "services/details/ReceiveCommentsImpl.h"
#include "services/details/UserPostsImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/75.0.3770.80 Safari/537.36";

// Lets callers write to the log without a null check: a missing log is replaced by an empty one.
boost::shared_ptr<velquor::Log> orEmpty(const boost::shared_ptr<velquor::Log>& log)
{
    return log ? log : velquor::Log::createEmpty();
}

// Holds the log and not the Core, because the handler is made for the AsyncContext base before any
// member of the Core exists. A failure while writing is swallowed, so that reporting one error
// does not raise another out of the handler.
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

// Wrapped as a function so that the folders can be made inside the constructor's initialiser list,
// before openDatabase looks into them. An empty folder is passed through with nothing created.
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

// Whether a regular file lies anywhere below the folder; a folder that cannot
// be walked holds none.
bool holdsAFile(const std::filesystem::path& folder)
{
    std::error_code error;
    // Both the constructor and increment report through the error code and do not throw. The loop
    // tests that code before touching the entry, so a failure deep in the tree ends the walk with
    // the answer no.
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
    {
        // A separate code: an entry whose type cannot be read is skipped, and does not end the
        // walk as an error in the iterator would.
        std::error_code ignored;
        if (entry->is_regular_file(ignored))
            return true;
    }
    return false;
}

// An empty file, or one without an engine table, beside data made along
// with it has lost what it held (a copy cut short, a disk that filled):
// opened, it would be taken for a new database, and the first loading would
// take the files beside it for waste. It is refused with the error of a
// damaged file and left as it is, for a backup to replace. Without such data
// it is what a first start that did not finish left, and a new one replaces it.
std::unique_ptr<Database> openDatabase(const std::string& dbFile, const std::string& dataFolder,
                                       const CoreOptions& options, velquor::Log& log, EngineBasics* services)
{
    // The state is taken before the Database object is made, because opening is the very step that
    // would treat the file as new.
    const Database::FileState state = Database::inspect(dbFile);
    if (state == Database::FileState::Empty || state == Database::FileState::Blank ||
        state == Database::FileState::Foreign)
    {
        const std::filesystem::path data = std::filesystem::u8path(dataFolder);
        // Looks for files and not just folders, because prepareTempPath has already created both
        // folders with 256 subfolders in each, so their presence proves nothing. The option
        // answers first and saves the walk; with an empty data folder it is the only thing that
        // can say yes.
        const bool dataBeside =
            options.dataBesideDatabase ||
            (!dataFolder.empty() && (holdsAFile(data / "photos") || holdsAFile(data / "users")));
        if (dataBeside)
        {
            log.write(
                LogLevel::Error, "Core",
                "The database " + dbFile +
                    (state == Database::FileState::Empty ? " is empty" : " holds no table of the engine") +
                    " while the data made with it is not; not opened");
            BOOST_THROW_EXCEPTION(sqlite::sqlite_error() << sqlite::errinfo_sqlite_code(SQLITE_CORRUPT)
                                                         << boost::errinfo_api_function("Database::open")
                                                         << boost::errinfo_file_name(dbFile));
        }
    }
    return std::make_unique<Database>(dbFile, services);
}

} // namespace

// The root itself must exist and is not created; a missing one throws. create_directories accepts
// folders that are already there, so this can run at each start.
void prepareTempPath(const std::string& folder)
{
    const std::filesystem::path root = std::filesystem::u8path(folder);
    if (!std::filesystem::exists(root))
        BOOST_THROW_EXCEPTION(std::runtime_error("Path not exist"));
    for (const char* area : {"photos", "users", "classification"})
        std::filesystem::create_directories(root / area);
    // Two hex digits and the terminating zero. Values 0 to 255 give "00" to "FF", the same names
    // formatFileId produces, so a folder chosen by dataPath has already been made.
    char name[3];
    for (int i = 0; i < 256; ++i)
    {
        std::snprintf(name, sizeof name, "%02X", i);
        std::filesystem::create_directories(root / "photos" / name);
        std::filesystem::create_directories(root / "users" / name);
    }
}

// Picks one of 256 folders from the sum of the characters. "abc" gives 97 + 98 + 99 = 294, then
// 294 % 256 = 38, so "26"; "cba" lands in the same folder. A negative sum is lifted into range:
// -148 becomes 108, so "6C". Files are found again by repeating this sum, so changing it would
// lose track of those already stored.
std::string formatFileId(const std::string& name)
{
    std::int32_t sum = 0;
    for (const char c : name)
        sum += static_cast<signed char>(c);
    // Names are ASCII; a non-ASCII one must still land in one of the 256.
    const int id = ((sum % 256) + 256) % 256;
    return (boost::format("%02X") % id).str();
}

// An empty folder or name gives an empty path. Otherwise the time text in the file name keeps the
// logs of different starts apart.
std::string logPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty())
        return std::string();
    return (boost::format("%1%//%2%_%3%.log") % folder % name % velquor::Log::formatDateTime()).str();
}

// The engine thread's id can only be learned on that thread, so the first task records it and
// create() waits for that. Once this returns, inMainThread() has an id to compare with.
boost::shared_ptr<Core> Core::create(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile,
                                     const std::string& tempPath, const CoreOptions& options)
{
    boost::shared_ptr<Core> core(new Core(log, dbFile, tempPath, options));
    std::promise<void> started;
    std::future<void> done = started.get_future();
    // The task borrows a raw pointer and a reference to a local promise. That works because
    // create() does not go on until the promise has been set, with the Core held by the local
    // shared pointer meanwhile.
    Core* raw = core.get();
    core->runAsync(
        [raw, &started]
        {
            // The id is stored before the flag, since readers test the flag first and then trust
            // the id.
            raw->mainThreadId_ = std::this_thread::get_id();
            raw->mainThreadSet_ = true;
            started.set_value();
        });
    done.wait();
    core->watchProxy();
    return core;
}

// Members are initialised in the order the class declares them, not in the order of this list.
// options_ and tempPath_ must therefore be declared before database_, whose initialiser reads
// both. The helpers receive *this while the Core is still being built and no shared pointer owns
// it yet, so their constructors can keep the reference but cannot use shared_from_this().
Core::Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile, const std::string& tempPath,
           const CoreOptions& options)
    : AsyncContext(poolExceptionHandler(log)), options_(options), log_(log),
      cryptography_(Cryptography::create()), settings_(CoreSettings::coreSettingsDefaultFromJson()),
      tempPath_(preparedTempPath(tempPath)),
      database_(openDatabase(dbFile, tempPath_, options_, *orEmpty(log), this)),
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

// The body only logs; the ordered shutdown is in dispose(). An exception leaving a destructor
// would end the program, so a failing log is ignored.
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

// The order runs from what starts work to what work depends on: loading, the proxy watch, accounts
// and downloads go first, then the threads, then what tasks may still read, and the database near
// the end. Closing the database before AsyncContext::dispose would let a running task meet a
// closed one.
void Core::dispose()
{
    // Owners may each dispose on the way out; the second finds nothing to do.
    if (disposed())
        return;
    // Counting through a weak pointer does not add an owner. The figure is logged before and
    // after, so the two lines show whether stopping the threads released references to the Core.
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
            // Logging can fail too. Without this inner guard the exception would leave the step
            // and the remaining ones would be skipped.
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
                // The inner braces release mutex_ before saveHttpSettings is called, so the saving
                // is not done under the lock.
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
            // Locals are destroyed in reverse order, so the lock goes first and the downloads
            // after it. Declaring the lock before released would turn that round.
            std::lock_guard<std::mutex> lock(mutex_);
            released.swap(fileDownloads_);
        });
    // The call is qualified because a plain dispose() would name this very method.
    step([this] { AsyncContext::dispose(); });
    // Only now: a task still running until the pools stopped may read them.
    step([this] { tasks_->releaseRestrictions(); });
    // With the engine thread gone no run can end any more; nobody may wait
    // for one.
    step([this] { registry_->openGate(); });
    step([this] { classifiers_->dispose(); });
    // From here on getInternalSettings() returns null.
    step([this] { installInternalSettings(boost::shared_ptr<instagram::InternalSettigns>()); });
    step([this] { quick_->release(); });
    // Kept apart from the close, so that a failure while dumping still leaves the database to be
    // closed.
    step([this] { database_->dumpInfo(); });
    step([this] { database_->close(); });
    step([&] { log()->write(LogLevel::Info, "Core", boost::format("Threads stopped, [%1%]") % owners()); });
}

// Throws while no id has been recorded, because a plain false would look like a real answer.
// onEngineThread() returns false in that case.
bool Core::inMainThread() const
{
    if (!mainThreadSet_)
        BOOST_THROW_EXCEPTION(std::runtime_error("Invalid main thread id"));
    return std::this_thread::get_id() == mainThreadId_;
}

// shared_from_this() throws when no shared pointer owns the Core, for example during construction.
// That becomes an empty weak pointer here, so callers need only handle a lock() that gives null.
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

// A clock given in the options replaces the system time for statistics. globalTimingEvents() reads
// the system time directly and is not moved by it.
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

// Returns the log just as it was handed in, which may be null, whereas log() puts an empty one in
// its place.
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

AsyncContext& Core::executor()
{
    return *this;
}

// shared_from_this() throws unless a shared pointer owns the Core, as create() arranges. The same
// holds for the factories below that pass it on.
http::HttpRequestPerformPtr Core::requestPerformer(const boost::shared_ptr<Account>& account)
{
    return ICHttpRequestPerform::create(shared_from_this(), account);
}

boost::shared_ptr<ReceiveComments> Core::receiveComments(const boost::shared_ptr<Account>& account,
                                                         const std::string& code)
{
    return ReceiveCommentsImpl::create(shared_from_this(), account, code);
}

boost::shared_ptr<UserPosts> Core::userPosts(const boost::shared_ptr<Account>& account,
                                             const std::string& userName)
{
    return UserPostsImpl::create(shared_from_this(), account, userName);
}

boost::shared_ptr<SearchTasksContext> Core::makeSearchTasksContext()
{
    return boost::make_shared<SearchTasksContext>();
}

boost::shared_ptr<ActionTasksContext> Core::makeActionTasksContext()
{
    return boost::make_shared<ActionTasksContext>();
}

// Both members of the result are the same object, seen once as the queue and once as its control.
// Either one keeps it alive.
AccountWorker<ActionsQueueAccount, AccountQueueControl>
Core::makeActionsQueue(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<ActionsQueueAccount> queue =
        ActionsQueueAccount::create(shared_from_this(), account);
    return {queue, queue};
}

boost::shared_ptr<ActionsTasksManager>
Core::makeActionsTasksManager(const boost::shared_ptr<Account>& account)
{
    return ActionsTasksManager::create(shared_from_this(), account);
}

// As with the actions queue, the worker and its control are one shared object.
AccountWorker<ActivityFeedPollTask, AccountPollControl>
Core::makeActivityPoll(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<ActivityFeedPollTask> poll =
        ActivityFeedPollTask::create(shared_from_this(), account);
    return {poll, poll};
}

boost::shared_ptr<Core> Core::owningCore()
{
    return shared_from_this();
}

// Copies out plain ids and names. A missing user or photo leaves its fields at their defaults, so
// an event without either gives an untouched EventParties.
EventParties Core::eventParties(const Event& event) const
{
    EventParties parties;
    if (event.user)
    {
        parties.userId = event.user->userId();
        parties.userName = event.user->userName();
    }
    if (event.photo)
    {
        parties.photoId = event.photo->id();
        parties.photoCode = event.photo->code();
    }
    return parties;
}

// Works the other way from eventParties: it makes the objects from stored ids. The user is always
// replaced and is built from the id alone, while the photo already in the event stays as it is
// when no code is given.
void Core::nameEventParties(Event& event, const boost::shared_ptr<Account>& account,
                            const std::string& userId, const boost::optional<std::string>& photoCode)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    event.user = User::create(self, account, "", userId);
    if (photoCode)
        event.photo = Photo::create(self, account, *photoCode);
}

// The default time_point is the clock's epoch and not the present moment.
boost::shared_ptr<SearchAsyncBase> Core::moderatedPostsSearch(const boost::shared_ptr<Account>& account,
                                                              const std::string& query)
{
    return SearchPhotosAsyncModerate::create(shared_from_this(), account, query,
                                             std::chrono::system_clock::time_point(), KeyValueMap());
}

boost::shared_ptr<SearchAsyncBase> Core::moderatedUsersSearch(const boost::shared_ptr<Account>& account,
                                                              const std::string& query,
                                                              std::chrono::nanoseconds pause)
{
    return SearchUsersAsyncModerate::create(shared_from_this(), account, query, false, KeyValueMap(), pause);
}

// The wrapping order matters: results pass from the source through the filter and only then to the
// thumbnail stage. The other way round, thumbnails would be fetched for results the filter then
// drops.
boost::shared_ptr<SearchAsyncBase>
Core::distinctWithThumbnails(const boost::shared_ptr<Account>& account,
                             const boost::shared_ptr<SearchAsyncBase>& source)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    return SearchAsyncDownloadThumbnail::create(
        self, account,
        SearchAsyncFilter::create(self, account, SearchAsyncFilter::Settings(), KeyValueMap(), source));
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

// The result is a snapshot that stays alive even if other settings are installed meanwhile. Read
// it once into a local when several values have to agree with each other.
boost::shared_ptr<const CoreSettings> Core::settings() const
{
    return boost::atomic_load(&settings_);
}

// Replaces the whole object at once, and readers that hold the old one keep it. The new pointer
// must not be null, because methods such as getStandardActionTimeout() use settings() without a
// check.
void Core::setCoreSettings(std::unique_ptr<CoreSettings>&& settings)
{
    boost::atomic_store(&settings_, boost::shared_ptr<const CoreSettings>(std::move(settings)));
}

// Can be null, since dispose() installs a null pointer. Code that may run during shutdown has to
// check.
boost::shared_ptr<instagram::InternalSettigns> Core::getInternalSettings() const
{
    return boost::atomic_load(&internalSettings_);
}

void Core::installInternalSettings(const boost::shared_ptr<instagram::InternalSettigns>& settings)
{
    boost::atomic_store(&internalSettings_, settings);
}

// Made on first use under mutex_, so that two first callers get the same log. settings() may be
// called inside because it takes no lock; a method that locks mutex_, such as version(), would
// deadlock here.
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

// Both the intensity and the settings are read at the time of the call, so a change to either
// shows in the next delay asked for.
std::chrono::nanoseconds Core::getStandardActionTimeout() const
{
    return settings()->getActionDelay(actionsItensity());
}

DailyActionsLimits Core::dailyActionsLimits() const
{
    // The local keeps this snapshot alive for the calculation, even if setCoreSettings() swaps in
    // another meanwhile.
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
        // The lock ends before the log is written, so a slow log does not hold up other users of
        // mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        version_ = version;
    }
    log()->write(LogLevel::Info, "Application version: " + version);
}

// Returns a copy made under the lock; a reference would be read after the lock is gone.
std::string Core::version() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

// Classifiers::create reads this address on each call, so it has to be set before classifiers are
// requested. A later change does not touch those already built.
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

// Gives the folder, not the file: with a temp path of "/data", the area "photos" and the name
// "abc" the result is "/data/photos/26", and the caller adds the file name. An empty name gives
// the area's root, "/data/photos". The u8 calls keep the path in UTF-8 whatever the system's own
// encoding is.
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

} // namespace instagramcommunity
} // namespace velquor
