/*
 * Wraps another search task so that its results and position last in the database. Reports of the
 * inner task come to onSearchResult(), which blanks repeated results, saves new ones together with
 * the task's row and passes the report on. A task loaded from the database first replays its
 * stored results through the same method and then starts the inner search, unless its stored state
 * was an ended one. Settings, attributes and the row id live in the inner task; this class
 * forwards to it and rewrites the row when an attribute or the result limit changes.
 */
#include <velquor/instagramcommunity/services/search/SearchTaskDb.h>

#include "../../../details/MakeSharedHelper.h"

#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/lexical_cast.hpp>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// A stored task in one of these states goes on searching after its replay.
bool resumable(const TaskState& state)
{
    switch (state.value)
    {
    case TaskState::Undefined:
    case TaskState::WaitingForStart:
    case TaskState::InProgress:
    case TaskState::Paused:
    case TaskState::Wait:
        return true;
    // Covers numbers outside the enum too, since the stored value is cast without a range check:
    // an unknown state counts as ended.
    default:
        return false;
    }
}

// Writes the record's thumbnail row when the picture was downloaded, and
// gives the record the row's id.
template <class Record> void storeThumbnail(Database& database, Record& record)
{
    // A local object, so the new id has to be put back into the record at the end.
    DownloadedMedia media = record.downloadedMedia();
    if (media.path().empty())
        return;
    media.databaseId(database.updateDownloadedMedia(media.toDatabaseEntry()));
    record.setDownloadedMedia(media);
}

} // namespace

boost::shared_ptr<SearchTaskDb> SearchTaskDb::create(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<SearchTask::Impl>& inner,
                                                     const boost::shared_ptr<SearchResultFilter>& filter,
                                                     const boost::optional<boost::uuids::uuid>& storedId,
                                                     const KeyValueMap& state)
{
    return details::makeShared<SearchTaskDb>(core, account, inner, filter, storedId, state);
}

// storedId marks a task loaded from the database and decides whether startImpl() replays. It is
// also given to the inner task, because writeRow() and storeResult() look for the id there. A
// missing inner task throws.
SearchTaskDb::SearchTaskDb(const boost::shared_ptr<WorkerServices>& core,
                           const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<SearchTask::Impl>& inner,
                           const boost::shared_ptr<SearchResultFilter>& filter,
                           const boost::optional<boost::uuids::uuid>& storedId, const KeyValueMap& state)
    : core_(core), account_(account), filter_(filter), inner_(inner), storedId_(storedId)
{
    if (!inner_)
        throw std::runtime_error("SearchTaskDb: Invalid inner search");
    if (storedId_)
        inner_->databaseId(storedId_);
    const std::string text = state.get("_state");
    if (!text.empty())
    {
        try
        {
            storedState_ = TaskState(static_cast<TaskState::Value>(boost::lexical_cast<int>(text)));
        }
        catch (const boost::bad_lexical_cast&)
        {
            // Not a number: counts as running.
        }
    }
}

SearchTaskDb::~SearchTaskDb() = default;

bool SearchTaskDb::running() const
{
    return resumable(storedState_);
}

SearchTask::Callback SearchTaskDb::forwardToSelf()
{
    // Weak: the inner task keeps this callback while this object keeps the
    // inner task.
    const boost::weak_ptr<SearchTaskDb> weak = boost::static_pointer_cast<SearchTaskDb>(shared_from_this());
    return [weak](boost::shared_ptr<SearchResult> result, TaskState state, bool replayed)
    {
        if (const boost::shared_ptr<SearchTaskDb> self = weak.lock())
            self->onSearchResult(result, state, replayed);
    };
}

// A task without storedId_ has nothing to replay and starts the inner search on the caller's
// thread. A stored one loads its rows on the executor, so the caller does not wait for the
// database.
void SearchTaskDb::startImpl(const Callback& callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
    }
    const boost::shared_ptr<SearchTaskDb> self = boost::static_pointer_cast<SearchTaskDb>(shared_from_this());
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    if (!storedId_)
    {
        inner_->start(forwardToSelf());
        return;
    }
    // Dropped while the engine is being disposed: the task then stays idle.
    core->executor().runAsync([self] { self->replay(); });
}

// Passes on the stored results before the inner search starts, so that their ids are in passedIds_
// and the filter knows them. Example: with a and b stored and a live search that finds b and c,
// the caller gets b once, from the replay, and c as new.
void SearchTaskDb::replay()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    try
    {
        for (const UserAndPost& stored : core->database().loadUsersAndPostsForSearch(*storedId_))
        {
            boost::shared_ptr<SearchResult> result;
            // The post is tested first: the row of a photo can name its owner too (see
            // storeResult()), and the user then belongs to the photo. Only a row without a post is
            // a user result.
            if (stored.post)
            {
                const PhotoImpl::Ptr post = stored.user
                                                ? PhotoImpl::create(core, account, *stored.post, *stored.user)
                                                : PhotoImpl::create(core, account, *stored.post);
                result = SearchResult::create(Photo::create(post), stored.post->resultAdditionalParams);
            }
            else if (stored.user)
            {
                result = SearchResult::create(User::create(UserImpl::create(core, account, *stored.user)),
                                              stored.user->resultAdditionalParams);
            }
            else
            {
                continue;
            }
            onSearchResult(result, TaskState(TaskState::InProgress), true);
        }
        // An ended task gets one closing FINISHED, marked as replayed, even if its stored state
        // was another ended one.
        if (running())
            inner_->start(forwardToSelf());
        else
            onSearchResult(boost::shared_ptr<SearchResult>(), TaskState(TaskState::FINISHED), true);
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "SearchTaskDb",
                           boost::current_exception_diagnostic_information());
    }
}

// Serves replayed and live reports alike. A repeated result becomes null but its report still goes
// on, since the caller needs the state. Database work is done outside the mutex and before the
// callback, so a stored result already has its database id when the caller gets it.
void SearchTaskDb::onSearchResult(boost::shared_ptr<SearchResult> result, TaskState state, bool replayed)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (result)
        {
            const std::string id = result->id();
            // Results with an empty id can't be told apart, so the id is not recorded and they
            // pass each time.
            if (passedIds_.count(id))
                result.reset();
            else if (!id.empty())
                passedIds_.insert(id);
        }
        callback = callback_;
    }
    try
    {
        if (replayed)
        {
            if (result)
            {
                // A replayed result did not come out of the inner search, so the filter is told of
                // it here. It is stored already, and nothing is written for it.
                if (const boost::shared_ptr<SearchResultFilter> filter = filter_.lock())
                    filter->add(result);
                inner_->addSearchResult(result);
            }
        }
        else
        {
            // The result goes in before the row, which holds the position of the chain: a break
            // between the two writes then leaves an older position, not a newer one with its
            // result lost.
            if (result && !result->empty() && inner_->hasDatabaseId())
                storeResult(*core, result);
            // Written for reports without a result too, because the state or the position may have
            // changed.
            writeRow(*core);
        }
    }
    catch (...)
    {
        // A failed write is only logged; the report below still reaches the caller.
        core->log()->write(LogLevel::Error, boost::current_exception_diagnostic_information());
    }
    if (callback)
        callback(result, state, replayed);
}

// Expects the inner task to have a database id, which onSearchResult() checks. The records are
// written before the row that links them to the search, as it needs their ids. A photo gives a row
// with photoId and, if its owner is complete, userId; a user result sets userId alone.
void SearchTaskDb::storeResult(WorkerServices& core, const boost::shared_ptr<SearchResult>& result)
{
    Database& database = core.database();
    DatabaseSearchResultEntry row;
    row.searchId = *inner_->databaseId();
    if (const boost::shared_ptr<Photo> post = result->photo())
    {
        const boost::shared_ptr<User> owner = post->user();
        // An owner that is not fully initialized is left out, so its partial data is not written.
        if (owner && owner->isFullyInitialized() && owner->getImpl())
        {
            owner->getImpl()->writeToDb();
            row.userId = owner->getImpl()->databaseId();
        }
        if (const boost::shared_ptr<Photo::Impl>& record = post->getImpl())
        {
            // The thumbnail goes first, so that the record already carries the id of that row when
            // it is written itself.
            storeThumbnail(database, *record);
            record->writeToDb();
            row.photoId = record->databaseId();
        }
    }
    else if (const boost::shared_ptr<User> user = result->user())
    {
        if (const boost::shared_ptr<User::Impl>& record = user->getImpl())
        {
            storeThumbnail(database, *record);
            record->writeToDb();
            row.userId = record->databaseId();
        }
    }
    result->setDatabaseId(database.updateSearchResult(row));
}

void SearchTaskDb::writeRow(WorkerServices& core)
{
    // Only a task with its row is kept up to date; a task created without
    // one (a one-off search) writes nothing.
    if (!inner_->hasDatabaseId())
        return;
    core.database().updateSearch(toDatabaseEntry());
}

// Keeps passedIds_, so a restarted search passes on only results that were not seen before.
// updateImpl() differs in just this point.
void SearchTaskDb::restartImpl(const Callback& callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
    }
    const Callback forward = forwardToSelf();
    if (!core_.lock())
        return;
    inner_->restart(forward);
}

void SearchTaskDb::updateImpl(const Callback& callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lets the new run report known results again; with the old ids in place they would reach
        // the caller as null.
        passedIds_.clear();
        callback_ = callback;
    }
    const Callback forward = forwardToSelf();
    if (!core_.lock())
        return;
    inner_->restart(forward);
}

// A task loaded in an ended state answers with that state; otherwise the inner task is asked.
TaskState SearchTaskDb::stateImpl()
{
    return running() ? inner_->state() : storedState_;
}

int SearchTaskDb::getMaxResults() const
{
    const boost::shared_ptr<SearchResultFilter> filter = filter_.lock();
    return filter ? filter->maxResults() : -1;
}

int SearchTaskDb::currentResultsImpl() const
{
    const boost::shared_ptr<SearchResultFilter> filter = filter_.lock();
    return filter ? filter->currentResultsCount() : 0;
}

// Setting the same limit again costs no database write. With the filter gone, getMaxResults()
// gives -1, and a different value is dropped without a write.
void SearchTaskDb::setMaxResults(int n)
{
    if (n == getMaxResults())
        return;
    const boost::shared_ptr<SearchResultFilter> filter = filter_.lock();
    if (!filter)
        return;
    filter->maxResults(n);
    if (const boost::shared_ptr<WorkerServices> core = core_.lock())
        writeRow(*core);
}

void SearchTaskDb::attribute(const std::string& name, const std::string& value)
{
    // Changed before the row is written, because the row takes its attributes from the inner task.
    inner_->attribute(name, value);
    if (const boost::shared_ptr<WorkerServices> core = core_.lock())
        writeRow(*core);
}

std::string SearchTaskDb::attribute(const std::string& name) const
{
    return inner_->attribute(name);
}

const boost::optional<boost::uuids::uuid>& SearchTaskDb::databaseIdImpl() const
{
    return inner_->databaseId();
}

// Assigning an id turns saving on, as writeRow() and onSearchResult() test the inner task for one.
// Replay is not affected: it depends on storedId_, which stays as the constructor set it.
void SearchTaskDb::databaseIdImpl(const boost::optional<boost::uuids::uuid>& id)
{
    inner_->databaseId(id);
}

void SearchTaskDb::applyAttributes(const std::string& text)
{
    inner_->applyAttributes(text);
}

// The inner task fills the row with its own timestamp; without this call a saved row would keep
// the old time.
void SearchTaskDb::timestampImpl(long long seconds)
{
    inner_->timestamp(seconds);
}

boost::shared_ptr<SearchTaskSettings> SearchTaskDb::settingsImpl() const
{
    return inner_->settings();
}

// The inner task's closing FINISHED comes back through onSearchResult(), is saved if the task has
// a row, and then ends this task as well.
void SearchTaskDb::stopImpl()
{
    inner_->stop();
}

void SearchTaskDb::pauseImpl()
{
    inner_->pause();
}

void SearchTaskDb::resumeImpl()
{
    inner_->resume();
}

boost::shared_ptr<Account> SearchTaskDb::accountImpl() const
{
    // The account is held weakly here; once it is gone the answer is null, without asking the
    // inner task.
    return account_.lock() ? inner_->account() : boost::shared_ptr<Account>();
}

void SearchTaskDb::addSearchResultImpl(const boost::shared_ptr<SearchResult>& result)
{
    inner_->addSearchResult(result);
}

DatabaseSearchEntry SearchTaskDb::toDatabaseEntryImpl() const
{
    // This row carries the inner task's flag, which toDatabaseEntry() of this object then replaces
    // with its own.
    return inner_->toDatabaseEntry();
}

} // namespace instagramcommunity
} // namespace velquor
