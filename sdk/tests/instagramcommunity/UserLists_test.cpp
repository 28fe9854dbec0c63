// An account's user lists: the stored black and unfollow lists and their
// front end, the wrapper that shares a list, the followers/following fetcher
// over a scripted search chain, the chains the real fetcher builds, the
// unfollow-list keeper, and both lists end to end over the site stand-in.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include "accounts/details/AccountImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/KeyValueMap.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/accounts/UsersList.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInLogin.h>

#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using Batch = RelationshipUsers::Batch;
using BatchCallback = RelationshipUsers::BatchCallback;
using UsersPtr = boost::shared_ptr<User>;

// Upper limit for the waits below. A wait returns as soon as its condition holds, so the long
// bound costs time only when a test is about to fail.
const std::chrono::seconds kBound(30);
const char kUnfollow[] = "instagram.unfollow";

// Gives "name/letter" for one change. A change without a user prints "null" as its name, so a
// stray null entry shows up in the compared text instead of crashing the test.
std::string changeText(const RelationshipUsers::UserAndAction& change)
{
    // Indexed by the numeric value of the action, so the letters must stay in the order of the
    // enum: value 0 prints L, value 3 prints R. A new action needs its letter here, as value 4
    // would pick the terminating zero.
    static const char letters[] = "LACR";
    return (change.user ? change.user->userName() : std::string("null")) + "/" + letters[change.action];
}

// "name/A,name/C" per batch, batches joined by " | ".
std::string batchesText(const std::vector<Batch>& batches)
{
    // An empty batch adds no text but keeps its separator. An empty start-up batch followed by one
    // with ann added gives " | ann/A", which is why many expected texts below begin with a bar.
    std::string text;
    for (const Batch& batch : batches)
    {
        std::string one;
        for (const auto& change : batch)
            one += (one.empty() ? "" : ",") + changeText(change);
        // The first batch is recognised by its address, not by the text still being empty. Testing
        // the text would lose the bar after an empty first batch. The loop has to iterate by
        // reference for this to work.
        text += (&batch == &batches.front() ? "" : " | ") + one;
    }
    return text;
}

// The batches a subscriber received, in order.
class Recorder
{
public:
    // The callback shares ownership of the recorder, so a list that still holds the callback after
    // the test body has ended can report without touching a dead object.
    static BatchCallback callback(const std::shared_ptr<Recorder>& recorder)
    {
        return [recorder](const Batch& batch) { recorder->record(batch); };
    }

    // Runs on whichever thread the list reports from, while the test thread waits or reads. The
    // batch is copied under the lock, and waiters re-check their condition after each one.
    void record(const Batch& batch)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batches_.push_back(batch);
        changed_.notify_all();
    }

    // Waits for a total since the recorder was made, not for new batches. It is satisfied by more
    // than `count` as well, so tests that need an exact number compare the text or the size
    // afterwards. False means the bound ran out.
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return batches_.size() >= count; });
    }

    // The predicate runs with the mutex held and gets the batches as its argument. It must not
    // call this recorder's own methods, as they would lock the same non-recursive mutex again.
    template <class Predicate> bool waitUntil(Predicate predicate)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return predicate(batches_); });
    }

    // Returns a copy, so the caller can index and iterate it while further batches arrive. Two
    // calls may see different lengths; take one copy when several indexes must belong together.
    std::vector<Batch> batches() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return batches_;
    }

    std::string text() const { return batchesText(batches()); }
    std::size_t size() const { return batches().size(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch> batches_;
};

// A list underneath a wrapper or the keeper: the test reports its batches.
class ScriptedList : public RelationshipUsers
{
public:
    // Keeps the latest callback and counts the starts, which lets a test tell whether the layer
    // above started the list once or passed on an empty callback.
    void startEx(const BatchCallback& callback) override
    {
        ++starts;
        hadCallback = !callback.empty();
        callback_ = callback;
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void add(const UsersPtr&) override { ++adds; }
    void remove(const UsersPtr&) override { ++removes; }
    void attribute(const std::string& name, const std::string& value) override { attributes[name] = value; }
    std::string attribute(const std::string& name) const override
    {
        const auto found = attributes.find(name);
        return found == attributes.end() ? std::string() : found->second;
    }
    // Calls the stored callback directly on the calling thread, so what the layer above does
    // synchronously is visible when this returns. A start with a non-empty callback has to come
    // first.
    void report(const Batch& batch) { callback_(batch); }

    int starts = 0;
    bool hadCallback = false;
    int pauses = 0;
    int resumes = 0;
    int adds = 0;
    int removes = 0;
    std::map<std::string, std::string> attributes;

private:
    BatchCallback callback_;
};

// One answer of a scripted search.
struct ScriptStep
{
    // Brace forms used below: {ann} is a step that found ann, and {nullptr, true} is a step that
    // failed without finding anybody.
    UsersPtr user;
    bool error = false;
};

// Yields its steps one per call on the engine thread, then "finished"; one
// built without steps never answers.
class ScriptedSearch : public SearchAsyncBase, public boost::enable_shared_from_this<ScriptedSearch>
{
public:
    ScriptedSearch(const boost::shared_ptr<AccountServices>& core, std::vector<ScriptStep> steps,
                   bool answers)
        : core_(core), steps_(std::move(steps)), answers_(answers)
    {
    }

protected:
    void restartImpl() override {}
    // Answers asynchronously: the step is queued on the core's executor and the callback runs from
    // there. Returns false when the core is gone, in which case the callback is not called.
    bool continueProcessImpl(const Callback& callback) override
    {
        const boost::shared_ptr<AccountServices> core = core_.lock();
        if (!core)
            return false;
        // The silent variant accepts the request and keeps the callback, so the pass counts as
        // running but makes no progress. This freezes a fetcher at a known point once its scripts
        // are used up.
        if (!answers_)
        {
            pending_ = callback;
            return true;
        }
        // The queued task holds the search itself, so it outlives its owner dropping it between
        // the request and the answer.
        const boost::shared_ptr<ScriptedSearch> self = shared_from_this();
        core->executor().runAsync([self, callback] { self->next(callback); });
        return true;
    }
    void writeStateImpl(KeyValueMap&) const override {}
    void applySettingsImpl(const KeyValueMap&) override {}

private:
    // Hands out one step per call. Past the last step it reports "finished" with neither result
    // nor error, so a script of three steps takes four calls to complete.
    void next(const Callback& callback)
    {
        if (index_ >= steps_.size())
        {
            callback(boost::shared_ptr<SearchResult>(), boost::system::error_code(), true);
            return;
        }
        // The index moves on before the callback runs, so a request for more made from inside the
        // callback gets the following step and not this one again.
        const ScriptStep step = steps_[index_++];
        const boost::shared_ptr<SearchResult> result =
            step.user ? boost::make_shared<SearchResultImpl>(nullptr, step.user, nullptr, nullptr, core_)
                      : boost::shared_ptr<SearchResult>();
        // A failed step carries an error but is not "finished". The search can still be asked for
        // more and will then reach the end of its script.
        const boost::system::error_code error =
            step.error ? make_error_code(boost::asio::error::connection_reset) : boost::system::error_code();
        callback(result, error, false);
    }

    // Weak, so that a search left waiting does not keep the core alive when a test closes it with
    // passes pending.
    const boost::weak_ptr<AccountServices> core_;
    const std::vector<ScriptStep> steps_;
    const bool answers_;
    std::size_t index_ = 0;
    Callback pending_;
};

// The fetcher over scripted passes; after the last script a pass waits
// forever. A user whose followedByMe is false has left the list.
class TestFetcher : public RelationshipUsersBase
{
public:
    TestFetcher(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                RelationshipType type, Duration interval, Duration accountWait = std::chrono::seconds(30))
        : RelationshipUsersBase(core, account, type, interval, accountWait)
    {
    }

    // Scripts are used first in, first out, one for each search the fetcher creates. Queue them
    // before starting the list, since a fetcher that finds no script gets a search that never
    // answers.
    void addPass(std::vector<ScriptStep> steps)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_.push_back(std::move(steps));
    }
    // (loading type, updateUsers) of every pass so far.
    std::vector<std::pair<int, bool>> passes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return passes_;
    }
    // Counts passes that were created, not completed. With three scripts queued, waiting for four
    // passes shows that the third has been worked off, because the fourth is created after it.
    bool waitPasses(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return passes_.size() >= count; });
    }

protected:
    // The factory the fetcher calls at the beginning of a pass. The pass is recorded even when no
    // script is left, so the final waiting pass appears in passes() too.
    boost::shared_ptr<SearchAsyncBase> createSearchAsync(const boost::shared_ptr<AccountServices>& core,
                                                         const boost::shared_ptr<Account>&,
                                                         LoadingType loadingType, bool updateUsers) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        passes_.emplace_back(loadingType, updateUsers);
        changed_.notify_all();
        if (scripts_.empty())
            return boost::make_shared<ScriptedSearch>(core, std::vector<ScriptStep>(), false);
        std::vector<ScriptStep> steps = std::move(scripts_.front());
        scripts_.pop_front();
        return boost::make_shared<ScriptedSearch>(core, std::move(steps), true);
    }
    // An unknown followedByMe counts as still in the list; only a known false marks the user as
    // gone. Users made by the fixture have no value set, so they stay unless a test says
    // otherwise.
    bool checkIsRemoved(const UsersPtr& user) override
    {
        const boost::optional<bool> followed = user->followedByMe();
        return followed && !*followed;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<ScriptStep>> scripts_;
    std::vector<std::pair<int, bool>> passes_;
};

// Fixture of all the tests here; the suites are aliases of it. It logs "anna" in and registers her
// with the core, so each test starts with a live account context and, apart from what it stores
// itself, empty lists.
class UserListsTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        core_->setDisableActivityFeed(true);
        account_ = loggedInAccount(login_, "anna", kPassword);
        ASSERT_TRUE(account_);
        ASSERT_TRUE(core_->addAccount(account_));
    }

    void TearDown() override
    {
        // The account can be null here, either because SetUp stopped at a failed assertion or
        // because a test disposed and reset it itself. It goes before the base class takes the
        // core down.
        if (account_)
            account_->dispose();
        StandInTest::TearDown();
    }

    boost::shared_ptr<AccountContext> context() { return core_->accountContext(account_).lock(); }

    // A user that needs no refresh: it has its name, id and picture.
    UsersPtr user(const std::string& name, const std::string& id)
    {
        const UsersPtr made = User::create(core_, account_, name, id);
        made->getImpl()->setThumbnailPath(path(name + ".jpg"));
        return made;
    }

    // Every task posted before has run.
    void drain()
    {
        // An empty task run to its end behind the queued ones. It covers only what was posted
        // before the call; a task that posts a further task needs a second drain, which is why
        // some tests call it twice in a row.
        onMainThread([] {});
    }

    // Rows come back as "username|instagramId", sorted by name so that the order of insertion does
    // not matter. The query filters by kind only, not by account.
    std::vector<std::string> relationshipRows(DatabaseRelationshipType type)
    {
        return rows("SELECT username, instagramId FROM RelationshipUsers WHERE relationshipType = " +
                    std::to_string(static_cast<int>(type)) + " ORDER BY username");
    }

    // Counts lines that contain the text anywhere, over the whole test so far. Counts therefore
    // add up: after a second failure the expected number is 2, not 1.
    int lineCount(int level, const std::string& category, const std::string& text) const
    {
        int found = 0;
        for (const std::string& line : logLines(level, category))
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    // The interval decides whether later passes get in the way. With hours a planned pass does not
    // come due during the test; with 1 ms the scripted passes follow each other promptly.
    boost::shared_ptr<TestFetcher> fetcher(RelationshipUsersBase::RelationshipType type,
                                           std::chrono::nanoseconds interval,
                                           std::chrono::nanoseconds accountWait = std::chrono::seconds(30))
    {
        return boost::make_shared<TestFetcher>(core_, account_, type, interval, accountWait);
    }

    testkit::InstagramStandInLogin login_{site_};
    boost::shared_ptr<AccountImpl> account_;
};

// Counts a stored list's signals.
struct Signals
{
    // The slots capture this object, so it has to stay where it was built. The atomic members
    // already rule out copying and moving it.
    explicit Signals(UsersListInternal& list)
        : added(list.addedSignal().connect([this](const UsersPtr&) { ++addedCount; })),
          removed(list.removedSignal().connect([this](const UsersPtr&) { ++removedCount; }))
    {
    }
    // The counters are declared before the connections on purpose: members are built in this order
    // and destroyed in reverse, so the slots are disconnected before the counters they write to go
    // away.
    std::atomic<int> addedCount{0};
    std::atomic<int> removedCount{0};
    boost::signals2::scoped_connection added;
    boost::signals2::scoped_connection removed;
};

// --- stored lists -------------------------------------------------------------------------------

using UserListsStored = UserListsTest;

// Membership is decided by the id alone and compared as an exact string. A user with another name
// but id 1001 is a member, while "1001 " with a trailing blank and "01001" are not. A null user
// and a user with an empty id are answered with false.
TEST_F(UserListsStored, MembershipIsByExactInstagramId)
{
    const boost::shared_ptr<UsersListInternal> list = context()->blackList();
    ASSERT_TRUE(addToList(*list, user("ann", "1001")));
    const UsersPtr nameless = User::create(core_, account_, "nobody", "");

    EXPECT_FALSE(list->check(UsersPtr()));
    EXPECT_FALSE(list->check(nameless));
    EXPECT_TRUE(list->check(User::create(core_, account_, "ann-again", "1001")));
    const struct
    {
        std::string id;
        bool member;
    } cases[] = {{"1001", true},   {"", false},    {"1001 ", false},
                 {"01001", false}, {"100", false}, {"1002", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.member, list->check(c.id)) << '"' << c.id << '"';
    EXPECT_FALSE(context()->unfollowList()->check("1001")) << "the other list of the account";
}

TEST_F(UserListsStored, AddStoresOnceAndRemoveDeletes)
{
    const boost::shared_ptr<UsersListInternal> list = context()->unfollowList();
    Signals signals(*list);
    const UsersPtr ann = user("ann", "1001");
    ASSERT_TRUE(addToList(*list, ann));
    EXPECT_EQ((std::vector<std::string>{"ann|1001"}),
              relationshipRows(DatabaseRelationshipType::UnfollowList));
    // The stored row must also refer to the user's own row. A relationship row without a matching
    // user is skipped on load, so a missing reference would lose the member at the next start.
    EXPECT_EQ("1", value("SELECT userId IS NOT NULL FROM RelationshipUsers"));
    EXPECT_TRUE(ann->getImpl()->hasDatabaseId());

    // A member again: no refresh, no report.
    list->add(ann);
    // Without the drain a late report from the second add could arrive after the count was checked
    // and go unnoticed.
    drain();
    EXPECT_EQ(1, signals.addedCount);

    // Removing somebody who is not a member must neither signal nor touch the stored rows. Removal
    // is synchronous, so the counts are checked without a drain.
    list->remove(user("stranger", "1002"));
    EXPECT_EQ(0, signals.removedCount);
    list->remove(ann);
    EXPECT_EQ(1, signals.removedCount);
    EXPECT_FALSE(list->check(ann));
    EXPECT_TRUE(relationshipRows(DatabaseRelationshipType::UnfollowList).empty());
    EXPECT_TRUE(logLines(2, "UsersListInternal").empty());
}

TEST_F(UserListsStored, AFailedWriteLeavesTheMembersAsTheyWere)
{
    const boost::shared_ptr<UsersListInternal> list = context()->blackList();
    Signals signals(*list);
    const UsersPtr ann = user("ann", "1001");
    // The trigger makes the database refuse the insert, which shows the order inside the list: the
    // write decides, and membership and signal follow only when it succeeded.
    exec("CREATE TRIGGER refuse_add BEFORE INSERT ON RelationshipUsers BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    list->add(ann);
    drain();
    EXPECT_FALSE(list->check(ann));
    EXPECT_EQ(0, signals.addedCount);
    EXPECT_EQ(1, lineCount(2, "UsersListInternal", "updateDb error: "));

    // The same check for removal needs a real member first, so the insert is allowed again before
    // the delete is refused. After the refused delete ann is still a member, in memory as in the
    // table.
    exec("DROP TRIGGER refuse_add");
    ASSERT_TRUE(addToList(*list, ann));
    exec("CREATE TRIGGER refuse_remove BEFORE DELETE ON RelationshipUsers BEGIN SELECT RAISE(ABORT, "
         "'refused'); "
         "END");
    list->remove(ann);
    EXPECT_TRUE(list->check(ann));
    EXPECT_EQ(0, signals.removedCount);
    EXPECT_EQ(2, lineCount(2, "UsersListInternal", "updateDb error: "));
    EXPECT_EQ((std::vector<std::string>{"ann|1001"}), relationshipRows(DatabaseRelationshipType::BlackList));
}

TEST_F(UserListsStored, LoadReadsOnceAndReplaysWhatItRead)
{
    const boost::shared_ptr<UsersListInternal> writer = context()->blackList();
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    ASSERT_TRUE(addToList(*writer, ann));
    ASSERT_TRUE(addToList(*writer, bob));
    // A row whose user row is missing: never a member.
    exec("INSERT INTO RelationshipUsers (accountId, timestamp, username, instagramId, userId, "
         "relationshipType) "
         "VALUES (X'" +
         hex(*account_->identifier()) + "', 5, 'ghost', '1999', X'000102030405060708090A0B0C0D0E0F', 3)");

    // A second list object over the same table. It knows nothing until it loads, unlike the
    // writer, which learned its members as they were added.
    const boost::shared_ptr<UsersListInternal> list =
        UsersListInternal::create(core_, account_, DatabaseRelationshipType::BlackList);
    // A multiset, so that a member reported twice would be noticed.
    std::multiset<std::string> loaded;
    boost::signals2::scoped_connection connection =
        list->loadedSignal().connect([&loaded](const UsersPtr& one) { loaded.insert(one->userName()); });
    EXPECT_FALSE(list->check(ann));
    list->load();
    EXPECT_EQ((std::multiset<std::string>{"ann", "bob"}), loaded);
    EXPECT_TRUE(list->check("1001"));
    EXPECT_TRUE(list->check("1002"));
    EXPECT_FALSE(list->check("1999"));
    list->load();
    EXPECT_EQ(2u, loaded.size()) << "a second load reads nothing";

    // A removed member still replays; an added one does not.
    list->remove(bob);
    ASSERT_TRUE(addToList(*list, user("cid", "1003")));
    loaded.clear();
    // Replays the snapshot taken by load(), not the current members: bob is reported although he
    // was removed, and cid is missing although he was added since. Anything that needs the present
    // state has to apply the later changes or ask check().
    list->receive();
    EXPECT_EQ((std::multiset<std::string>{"ann", "bob"}), loaded);

    // Without a database id the list loads empty.
    const boost::shared_ptr<Account> bare = Account::create(boost::none, "bare");
    const boost::shared_ptr<UsersListInternal> empty =
        UsersListInternal::create(core_, bare, DatabaseRelationshipType::BlackList);
    // The rows are found by the account's database id. Without one there is nothing to look up,
    // and this must end in an empty list without an error in the log.
    empty->load();
    EXPECT_FALSE(empty->check("1001"));
    EXPECT_TRUE(logLines(2, "UsersListInternal").empty());
}

// Eight threads ask for the ids 2000 to 2019 while the main thread adds all twenty and removes
// every second one. The test is about concurrent access; the answers given during the changes are
// not examined, only the final state is.
TEST_F(UserListsStored, ChecksFromManyThreadsWhileTheListChanges)
{
    const boost::shared_ptr<UsersListInternal> list = context()->blackList();
    std::atomic<bool> stop{false};
    std::atomic<long> checks{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back(
            [&, i]
            {
                while (!stop)
                {
                    // The shared counter plus the thread's number moves each reader through all
                    // twenty ids, so members, removed members and ids not added yet are all asked
                    // for.
                    list->check(std::to_string(2000 + (checks.load() + i) % 20));
                    ++checks;
                }
            });
    std::vector<UsersPtr> users;
    for (int i = 0; i < 20; ++i)
    {
        users.push_back(user("u" + std::to_string(i), std::to_string(2000 + i)));
        // Must not be an ASSERT: that would return while the reader threads are still joinable,
        // and destroying a joinable std::thread terminates the program.
        EXPECT_TRUE(addToList(*list, users.back()));
    }
    for (int i = 0; i < 20; i += 2)
        list->remove(users[i]);
    // The flag has to be set before the joins, as the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(checks.load(), 0);
    // The even positions were removed, so u1, u3 and so on up to u19 remain: ten members and ten
    // rows.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(i % 2 == 1, list->check(users[i])) << i;
    EXPECT_EQ(10u, relationshipRows(DatabaseRelationshipType::BlackList).size());
}

// --- the stored lists' front end ----------------------------------------------------------------

using UserListsFront = UserListsTest;

TEST_F(UserListsFront, ReplaysLoadedMembersOncePerStartThenReportsChanges)
{
    const boost::shared_ptr<UsersListInternal> writer = context()->blackList();
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    ASSERT_TRUE(addToList(*writer, ann));
    ASSERT_TRUE(addToList(*writer, bob));
    // Built anew and loaded, because a replay contains what load() read. The writer got its
    // members through add and would replay neither of them.
    const boost::shared_ptr<UsersListInternal> list =
        UsersListInternal::create(core_, account_, DatabaseRelationshipType::BlackList);
    list->load();

    const auto first = std::make_shared<Recorder>();
    const auto second = std::make_shared<Recorder>();
    // The members as loaded, one report each, from batch `from` on.
    const auto replayed = [](const Recorder& recorder, std::size_t from)
    {
        // Takes the two batches of one replay and sorts them, since the order in which loaded
        // members are reported is not fixed. The size check also catches a replay that packs both
        // members into one batch.
        std::vector<std::string> seen;
        const std::vector<Batch> batches = recorder.batches();
        for (std::size_t i = from; i < from + 2 && i < batches.size(); ++i)
        {
            EXPECT_EQ(1u, batches[i].size()) << "one report per member";
            seen.push_back(batches[i].empty() ? "" : changeText(batches[i].front()));
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const std::vector<std::string> members{"ann/L", "bob/L"};
    const boost::shared_ptr<RelationshipUsers> front = UsersList::create(core_, account_, list);
    front->startEx(Recorder::callback(first));
    ASSERT_TRUE(first->waitFor(2));
    EXPECT_EQ(members, replayed(*first, 0));

    // A replay reaches every front end of the list.
    const boost::shared_ptr<RelationshipUsers> other = UsersList::create(core_, account_, list);
    // The replay goes through the list's own signal, which all front ends listen to. The first
    // recorder therefore grows from two to four batches although its front end was not started
    // again.
    other->startEx(Recorder::callback(second));
    ASSERT_TRUE(second->waitFor(2));
    ASSERT_TRUE(first->waitFor(4));
    EXPECT_EQ(members, replayed(*second, 0));
    EXPECT_EQ(members, replayed(*first, 2));

    // Live changes, in contrast to a replay, come in a fixed order and are compared unsorted. They
    // are batches 4 and 5 for the first recorder, which saw two replays, and 2 and 3 for the
    // second, which saw one.
    list->remove(bob);
    ASSERT_TRUE(addToList(*list, user("cid", "1003")));
    ASSERT_TRUE(first->waitFor(6));
    ASSERT_TRUE(second->waitFor(4));
    const std::vector<Batch> live = first->batches();
    EXPECT_EQ("bob/R | cid/A", batchesText({live[4], live[5]}));
    const std::vector<Batch> otherLive = second->batches();
    EXPECT_EQ("bob/R | cid/A", batchesText({otherLive[2], otherLive[3]}));

    // Started again: the members as loaded, the removed one too.
    front->startEx(Recorder::callback(first));
    // Six batches so far and two more from this replay. Bob is among them again, as the replay
    // repeats the loaded snapshot and not the present members.
    ASSERT_TRUE(first->waitFor(8));
    EXPECT_EQ(members, replayed(*first, 6));
}

// The unfollow list is empty at the start, so no replay batches mix in and the two expected ones
// come from this front end's own add and remove. Pause and resume must add none.
TEST_F(UserListsFront, ItsOwnAddReportsOnlyToItsSubscriber)
{
    const boost::shared_ptr<UsersListInternal> list = context()->unfollowList();
    const auto recorder = std::make_shared<Recorder>();
    const boost::shared_ptr<RelationshipUsers> front = UsersList::create(core_, account_, list);
    front->startEx(Recorder::callback(recorder));
    const UsersPtr dan = user("dan", "1004");
    front->add(dan);
    front->remove(dan);
    front->pause();
    front->resume();
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ("dan/A | dan/R", recorder->text());
    EXPECT_FALSE(list->check(dan));
}

TEST_F(UserListsFront, AttributesAreKeptPerAccountAndKind)
{
    const boost::shared_ptr<RelationshipUsers> black =
        UsersList::create(core_, account_, context()->blackList());
    black->attribute("sort", "name");
    black->attribute("filter", "new");
    // Writing an empty value clears the attribute: a front end created later reads it back as
    // empty instead of "new".
    black->attribute("filter", "");
    EXPECT_EQ("name", black->attribute("sort"));

    const boost::shared_ptr<RelationshipUsers> again =
        UsersList::create(core_, account_, context()->blackList());
    // Read through another front end object, which shows that the value is kept outside the one
    // that wrote it. The unfollow list's front end does not see it, so the kind of list is part of
    // the key.
    EXPECT_EQ("name", again->attribute("sort"));
    EXPECT_EQ("", again->attribute("filter"));
    const boost::shared_ptr<RelationshipUsers> unfollow =
        UsersList::create(core_, account_, context()->unfollowList());
    EXPECT_EQ("", unfollow->attribute("sort"));
    EXPECT_TRUE(logLines(2, "UsersList").empty());
}

// --- the relationship interface and the wrapper -------------------------------------------------

using UserListsShared = UserListsTest;

// start() is a convenience over startEx(): it wraps the per-user callback so that each entry of a
// batch becomes one call, in batch order. An empty batch leads to no call at all.
TEST_F(UserListsShared, StartCallsThePerUserCallbackInBatchOrder)
{
    const auto inner = boost::make_shared<ScriptedList>();
    std::vector<std::string> calls;
    inner->start(
        [&calls](const UsersPtr& one, RelationshipUsers::Action action) {
            calls.push_back(changeText({one, action}));
        });
    ASSERT_TRUE(inner->hadCallback);
    inner->report({});
    EXPECT_TRUE(calls.empty());
    inner->report(
        {{user("ann", "1"), RelationshipUsers::Add}, {user("bob", "2"), RelationshipUsers::Remove}});
    EXPECT_EQ((std::vector<std::string>{"ann/A", "bob/R"}), calls);

    const auto silent = boost::make_shared<ScriptedList>();
    // An empty per-user callback has to arrive as an empty batch callback. Wrapping it regardless
    // would give the list something that looks callable and fails when a batch comes.
    silent->start(RelationshipUsers::Callback());
    EXPECT_EQ(1, silent->starts);
    EXPECT_FALSE(silent->hadCallback);

    const boost::shared_ptr<RelationshipUsers> fake = RelationshipUsers::createFake();
    const auto recorder = std::make_shared<Recorder>();
    // The fake accepts the whole interface and does nothing. The drain after these calls gives a
    // queued report the chance to arrive before the recorder is found empty.
    fake->startEx(Recorder::callback(recorder));
    fake->attribute("a", "b");
    fake->add(user("ann", "1"));
    fake->remove(user("ann", "1"));
    fake->pause();
    fake->resume();
    drain();
    EXPECT_EQ("", fake->attribute("a"));
    EXPECT_EQ(0u, recorder->size());
}

// The first subscription starts the inner list; later ones join the running list and get a replay
// of its history instead. An empty callback is accepted and leaves no subscriber behind that a
// batch could trip over.
TEST_F(UserListsShared, StartsOnceAndHandsEveryBatchToEverySubscriberInOrder)
{
    const auto inner = boost::make_shared<ScriptedList>();
    const boost::shared_ptr<RelationshipUsersWrapper> wrapper =
        RelationshipUsersWrapper::create(core_, inner);
    std::vector<std::string> order;
    wrapper->startEx([&order](const Batch& batch) { order.push_back("first " + batchesText({batch})); });
    wrapper->startEx(BatchCallback());
    wrapper->startEx([&order](const Batch& batch) { order.push_back("second " + batchesText({batch})); });
    // The replay for a late subscriber is posted, not delivered inside startEx, so it has to be
    // waited for before the order is read.
    drain();
    EXPECT_EQ(1, inner->starts);
    EXPECT_EQ((std::vector<std::string>{"second "}), order) << "an empty replay before any batch";

    order.clear();
    // With the list running, a batch passes straight through on the reporting thread, in the order
    // in which the subscribers came. That is why the order is checked without a drain.
    inner->report({{user("ann", "1"), RelationshipUsers::Add}});
    EXPECT_EQ((std::vector<std::string>{"first ann/A", "second ann/A"}), order);

    wrapper->pause();
    wrapper->resume();
    wrapper->add(user("ann", "1"));
    wrapper->remove(user("ann", "1"));
    wrapper->attribute("k", "v");
    EXPECT_EQ("v", wrapper->attribute("k"));
    EXPECT_EQ(1, inner->pauses);
    EXPECT_EQ(1, inner->resumes);
    EXPECT_EQ(2, inner->adds + inner->removes);
}

// The wrapper condenses the history per user: an action occurs once, at the place of its latest
// occurrence. Ann went through L, C, R, A, C and is replayed as L, R, A, C; bob's L, C, C, C
// becomes L, C. The entry without a user is left out.
TEST_F(UserListsShared, ALateSubscriberGetsTheHistoryInOneBatch)
{
    const auto inner = boost::make_shared<ScriptedList>();
    const boost::shared_ptr<RelationshipUsersWrapper> wrapper =
        RelationshipUsersWrapper::create(core_, inner);
    // Starts the inner list without a subscriber. The wrapper still has to listen, as the history
    // replayed below is collected from the batches reported before anybody subscribed.
    wrapper->startEx(BatchCallback());
    const UsersPtr ann = user("ann", "1");
    const UsersPtr bob = user("bob", "2");
    using A = RelationshipUsers::Action;
    inner->report({{ann, A::Load}, {bob, A::Load}});
    inner->report({{ann, A::Confirm}});
    inner->report({{bob, A::Confirm}});
    inner->report({{bob, A::Confirm}});
    inner->report({{ann, A::Remove}, {UsersPtr(), A::Add}});
    inner->report({{ann, A::Add}});
    inner->report({{ann, A::Confirm}});
    inner->report({{bob, A::Confirm}});

    const auto late = std::make_shared<Recorder>();
    wrapper->startEx(Recorder::callback(late));
    ASSERT_TRUE(late->waitFor(1));
    const std::string annHistory = "ann/L,ann/R,ann/A,ann/C";
    const std::string bobHistory = "bob/L,bob/C";
    // Users are replayed in the order of their internal ids, which the test cannot know in
    // advance, so it picks the expected order by comparing them.
    EXPECT_EQ(ann->internalId() < bob->internalId() ? annHistory + "," + bobHistory
                                                    : bobHistory + "," + annHistory,
              late->text());

    // Without a list underneath nothing starts, whoever subscribes.
    const boost::shared_ptr<RelationshipUsersWrapper> empty =
        RelationshipUsersWrapper::create(core_, boost::shared_ptr<RelationshipUsers>());
    const auto nobody = std::make_shared<Recorder>();
    empty->startEx(Recorder::callback(nobody));
    // A second subscriber would normally get a replay, even an empty one. With no list underneath
    // not even that arrives.
    empty->startEx(Recorder::callback(nobody));
    empty->add(ann);
    drain();
    EXPECT_EQ(0u, nobody->size());
    EXPECT_EQ("", empty->attribute("k"));
}

// --- the fetcher ------------------------------------------------------------------------------

using UserListsFetcher = UserListsTest;

TEST_F(UserListsFetcher, AnEmptyFollowingListRunsItsSecondPassAtOnce)
{
    const auto list = fetcher(RelationshipUsersBase::Following, std::chrono::hours(1));
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    // Ann is met twice in the same pass: the first time she is added, the second time confirmed.
    // The second script lacks bob, and he is removed once that pass is complete, which gives six
    // batches with the empty start-up one.
    list->addPass({{ann}, {ann}, {bob}});
    list->addPass({{ann}});
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    // Start-up (empty), three steps of the first pass, one of the second,
    // then bob's removal after the complete second pass.
    ASSERT_TRUE(recorder->waitFor(6));
    EXPECT_EQ(" | ann/A | ann/C | bob/A | ann/C | bob/R", recorder->text());
    // Both passes run in the Init phase without updating users, though the interval is an hour:
    // the second one does not wait for it. A third pass would have to, so exactly two are on
    // record.
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{RelationshipUsersBase::Init, false},
                                                 {RelationshipUsersBase::Init, false}}),
              list->passes());
    EXPECT_EQ(1, lineCount(5, "RelationshipUsersBase", "removing users { bob }"));
    EXPECT_EQ((std::vector<std::string>{"ann|1001"}),
              relationshipRows(DatabaseRelationshipType::FollowedUsers));
    // The fixture leaves this unset, so the value comes from the fetcher having met ann in the
    // following list.
    EXPECT_EQ(boost::optional<bool>(true), ann->followedByMe());
    try
    {
        list->startEx(BatchCallback());
        ADD_FAILURE() << "started twice";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Already started", e.what());
    }
}

TEST_F(UserListsFetcher, AStoredListLoadsThenRefreshes)
{
    const UsersPtr ann = user("ann", "1001");
    // Ann gets her own row first, so that the relationship row has a stored user to refer to.
    ann->getImpl()->writeToDb();
    core_->addToRelationshipUsers(account_, ann, DatabaseRelationshipType::FollowerUsers, 77);
    const auto list = fetcher(RelationshipUsersBase::Followers, std::chrono::milliseconds(1));
    list->addPass({{ann}});
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(recorder->waitFor(2));
    // The second pass has no script and waits forever, so the text below stays at two batches.
    // With a stored member the start-up batch carries ann/L instead of being empty, and the first
    // pass is Loading instead of Init.
    ASSERT_TRUE(list->waitPasses(2));
    EXPECT_EQ("ann/L | ann/C", recorder->text());
    const std::vector<std::pair<int, bool>> passes = list->passes();
    EXPECT_EQ(RelationshipUsersBase::Loading, passes[0].first);
    EXPECT_EQ(RelationshipUsersBase::Update, passes[1].first) << "a followers list refreshes by the interval";
    EXPECT_EQ(boost::optional<bool>(true), recorder->batches()[1].front().user->followsMe());
}

TEST_F(UserListsFetcher, APassThatMissedAPageRemovesNobody)
{
    const auto list = fetcher(RelationshipUsersBase::Followers, std::chrono::milliseconds(1));
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    // Trace: pass one adds both. Pass two meets ann and then fails, so bob's absence proves
    // nothing. Pass three meets bob alone, but ann keeps her mark from the broken pass and stays.
    // That pass was complete and the marks start afresh, so in pass four ann is missed and
    // removed.
    list->addPass({{ann}, {bob}});
    list->addPass({{ann}, {nullptr, true}});
    // Ann was met in the broken pass: she still counts as met.
    list->addPass({{bob}});
    list->addPass({{bob}});
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(recorder->waitFor(7));
    EXPECT_EQ(" | ann/A | bob/A | ann/C | bob/C | bob/C | ann/R", recorder->text());
    EXPECT_EQ(1, lineCount(5, "RelationshipUsersBase", "error while searching, ec = "));
    EXPECT_EQ(1, lineCount(5, "RelationshipUsersBase", "removing users { ann }"));
    EXPECT_EQ((std::vector<std::string>{"bob|1002"}),
              relationshipRows(DatabaseRelationshipType::FollowerUsers));
    onMainThread(
        [&]
        {
            // A lookup gives -1 when there is no such event. Ann left and has one; bob was merely
            // missed by a failed pass and must have none. The events are read on the main thread.
            EXPECT_NE(-1, core_->events(account_).lookup(kUnfollow, ann));
            EXPECT_EQ(-1, core_->events(account_).lookup(kUnfollow, bob));
        });
}

TEST_F(UserListsFetcher, AFollowerWhoLeavesGetsOneUnfollowEventAndLosesItOnReturn)
{
    const auto list = fetcher(RelationshipUsersBase::Followers, std::chrono::milliseconds(1));
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    list->addPass({{ann}, {bob}});
    list->addPass({{ann}});
    list->addPass({{ann}});
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(recorder->waitFor(6));
    // The fourth pass is the one without a script. Once it exists the third pass is over, and the
    // text can be compared as final: bob is removed once, although he was absent from two passes.
    ASSERT_TRUE(list->waitPasses(4));
    drain();
    EXPECT_EQ(" | ann/A | bob/A | ann/C | bob/R | ann/C", recorder->text());
    EXPECT_TRUE(relationshipRows(DatabaseRelationshipType::FollowerUsers) ==
                std::vector<std::string>{"ann|1001"});
    std::int64_t left = -1;
    // The value is kept so that the check after the re-check can show that it is still the same
    // event, not a new one.
    onMainThread([&] { left = core_->events(account_).lookup(kUnfollow, bob); });
    EXPECT_NE(-1, left);

    // Bob comes back through a re-check of the running list.
    list->add(bob);
    ASSERT_TRUE(recorder->waitFor(7));
    EXPECT_EQ("bob/A", batchesText({recorder->batches().back()}));
    // A re-check is not stored: the event stays until a pass meets him.
    onMainThread([&] { EXPECT_EQ(left, core_->events(account_).lookup(kUnfollow, bob)); });
}

TEST_F(UserListsFetcher, AReturningFollowerDropsTheUnfollowEvent)
{
    const auto list = fetcher(RelationshipUsersBase::Followers, std::chrono::milliseconds(1));
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    list->addPass({{ann}, {bob}});
    list->addPass({{ann}});
    // Bob is met by a regular pass this time, not by a re-check. That is what takes the unfollow
    // event back and stores his row again.
    list->addPass({{ann}, {bob}});
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(recorder->waitFor(7));
    EXPECT_EQ(" | ann/A | bob/A | ann/C | bob/R | ann/C | bob/A", recorder->text());
    onMainThread([&] { EXPECT_EQ(-1, core_->events(account_).lookup(kUnfollow, bob)); });
    EXPECT_EQ(1, lineCount(4, "RelationshipUsersBase", "reverting unfollow event { "));
    EXPECT_EQ(2u, relationshipRows(DatabaseRelationshipType::FollowerUsers).size());
}

TEST_F(UserListsFetcher, AnUnfollowedUserLeavesTheFollowingListAtOnce)
{
    const auto list = fetcher(RelationshipUsersBase::Following, std::chrono::hours(1));
    const UsersPtr ann = user("ann", "1001");
    const UsersPtr bob = user("bob", "1002");
    // Makes the removal test answer yes for bob while the search still returns him. He is reported
    // as removed at his own step and is not stored, instead of being found missing at the end of a
    // complete pass.
    bob->getImpl()->setFollowedByMe(false);
    list->addPass({{bob}, {ann}});
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(recorder->waitFor(3));
    // The second pass exists only after the first has ended, so a removal at the end of the first
    // pass would have been logged by now.
    ASSERT_TRUE(list->waitPasses(2));
    drain();
    EXPECT_EQ(" | bob/R | ann/A", recorder->text());
    EXPECT_EQ(0, lineCount(5, "RelationshipUsersBase", "removing users {")) << "bob went during the pass";
    EXPECT_EQ((std::vector<std::string>{"ann|1001"}),
              relationshipRows(DatabaseRelationshipType::FollowedUsers));
}

TEST_F(UserListsFetcher, ReChecksReportThroughTheLatestCallback)
{
    const auto list = fetcher(RelationshipUsersBase::Following, std::chrono::hours(1));
    const UsersPtr ann = user("ann", "1001");
    // Before the start there is no callback to report through, so these two leave no trace: the
    // first recorder ends up with the start-up batch alone.
    list->add(ann);
    list->remove(ann);
    const auto first = std::make_shared<Recorder>();
    const auto second = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(first));
    ASSERT_TRUE(first->waitFor(1));
    ASSERT_TRUE(list->waitPasses(1));
    // The second start is refused with an exception, yet the new callback is in place afterwards.
    // The re-checks below reach the second recorder and no longer the first.
    EXPECT_THROW(list->startEx(Recorder::callback(second)), std::runtime_error);
    list->add(ann);
    // On a fetcher, remove() is a re-check as well and not a removal. Ann is not known to be
    // unfollowed, so the answer is a confirm. Removing somebody needs the removal test to say yes
    // or a complete pass without them.
    list->remove(ann);
    ASSERT_TRUE(second->waitFor(2));
    EXPECT_EQ("ann/A | ann/C", second->text());
    EXPECT_EQ(1u, first->size());
    EXPECT_TRUE(relationshipRows(DatabaseRelationshipType::FollowedUsers).empty())
        << "re-checks are not stored";
}

TEST_F(UserListsFetcher, AnAccountWithoutADatabaseIdNeverRuns)
{
    const boost::shared_ptr<Account> bare = Account::create(boost::none, "bare");
    const auto list = boost::make_shared<TestFetcher>(core_, bare, RelationshipUsersBase::Following,
                                                      std::chrono::milliseconds(1));
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    // Not even the empty start-up batch may arrive. The second drain covers a task posted by the
    // first one.
    drain();
    drain();
    EXPECT_EQ(0u, recorder->size());
    EXPECT_TRUE(list->passes().empty());
}

// The account's state is tested at the step, not at the start: the start-up batch and the first
// pass come even while it is disabled, and ann's step is what waits. With a wait of one hour, only
// pause and resume can move things along in this test.
TEST_F(UserListsFetcher, ADisabledAccountWaitsAndAPauseParksOnceItIsEnabled)
{
    const auto list = fetcher(RelationshipUsersBase::Following, std::chrono::hours(1), std::chrono::hours(1));
    const UsersPtr ann = user("ann", "1001");
    list->addPass({{ann}});
    context()->enable(false);
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(list->waitPasses(1));
    // Pause and resume cut the wait short; the account is still disabled,
    // so the step waits again.
    list->pause();
    list->resume();
    drain();
    drain();
    EXPECT_EQ(1u, recorder->size());

    context()->enable(true);
    // The pause ends the long account wait, the step finds the account enabled and then parks on
    // the pause. Pauses are not counted: after two of them a single resume is enough.
    list->pause();
    list->pause();
    drain();
    drain();
    EXPECT_EQ(1u, recorder->size()) << "parked on the pause";
    list->resume();
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(" | ann/A", recorder->text());

    // A resume without a pause changes nothing.
    list->resume();
    drain();
    EXPECT_EQ(2u, recorder->size());
}

// With a wait of 1 ms the fetcher looks at the account again by itself, so enabling it is
// sufficient and no pause or resume is needed to cut the wait short.
TEST_F(UserListsFetcher, AShortAccountWaitRunsInRounds)
{
    const auto list =
        fetcher(RelationshipUsersBase::Following, std::chrono::hours(1), std::chrono::milliseconds(1));
    const UsersPtr ann = user("ann", "1001");
    list->addPass({{ann}});
    context()->enable(false);
    const auto recorder = std::make_shared<Recorder>();
    list->startEx(Recorder::callback(recorder));
    ASSERT_TRUE(list->waitPasses(1));
    context()->enable(true);
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(" | ann/A", recorder->text());
}

// Closes the core with three fetchers in different states: one waits for its disabled account, one
// has finished a pass and planned the next in an hour, and one sits in a search that does not
// answer. None may report or crash afterwards.
TEST_F(UserListsFetcher, TheCoreGoesWithWaitsAndPassesPending)
{
    const auto waiting =
        fetcher(RelationshipUsersBase::Following, std::chrono::hours(1), std::chrono::hours(1));
    const auto planned = fetcher(RelationshipUsersBase::Followers, std::chrono::hours(1));
    const auto parked = fetcher(RelationshipUsersBase::Following, std::chrono::hours(1));
    planned->addPass({{user("ann", "1001")}});
    const auto planning = std::make_shared<Recorder>();
    const auto other = std::make_shared<Recorder>();
    planned->startEx(Recorder::callback(planning));
    parked->startEx(Recorder::callback(other));
    // Both have to reach their state before the account is disabled, otherwise the planned one
    // would be stuck at ann's step as well.
    ASSERT_TRUE(planning->waitFor(2));
    ASSERT_TRUE(other->waitFor(1));
    ASSERT_TRUE(parked->waitPasses(1));
    context()->enable(false);
    waiting->addPass({{user("bob", "1002")}});
    waiting->startEx(Recorder::callback(other));
    // The recorder is shared by two fetchers, so the two batches are their empty start-up batches,
    // printed as " | ".
    ASSERT_TRUE(other->waitFor(2));
    ASSERT_TRUE(waiting->waitPasses(1));
    drain();

    account_->dispose();
    // Resetting the pointer keeps TearDown from disposing the account a second time.
    account_.reset();
    core_->dispose();
    closeCore();
    // Calls on fetchers whose core is gone must be without effect. The texts below are the same as
    // before the core was closed.
    waiting->pause();
    waiting->resume();
    parked->add(User::create(nullptr, nullptr, "cid", "1003"));
    EXPECT_EQ(" | ann/A", planning->text());
    EXPECT_EQ(" | ", other->text());
}

// --- the chains of the real fetcher -----------------------------------------------------------

// Records what a pass's source is given; finishes at once.
class RecordingSource : public SearchAsyncBase, public boost::enable_shared_from_this<RecordingSource>
{
public:
    // Writes "query pace nanoseconds" to the shared log on construction, followed by one JSON line
    // for each settings call. The log thus shows how many sources were built and which settings
    // reached each of them, in order.
    RecordingSource(const boost::shared_ptr<AccountServices>& core, std::string query,
                    std::chrono::nanoseconds pace, std::shared_ptr<std::vector<std::string>> log)
        : core_(core), log_(std::move(log))
    {
        std::lock_guard<std::mutex> lock(mutex());
        log_->push_back(query + " pace " + std::to_string(pace.count()));
    }
    // One mutex for all sources and for the fetcher that reads the log, because the log is written
    // on the core's threads and read by the test.
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }

protected:
    void restartImpl() override {}
    bool continueProcessImpl(const Callback& callback) override
    {
        const boost::shared_ptr<AccountServices> core = core_.lock();
        if (!core)
            return false;
        core->executor().runAsync(
            [callback] { callback(boost::shared_ptr<SearchResult>(), boost::system::error_code(), true); });
        return true;
    }
    void writeStateImpl(KeyValueMap&) const override {}
    void applySettingsImpl(const KeyValueMap& settings) override
    {
        std::lock_guard<std::mutex> lock(mutex());
        log_->push_back(keyValueToJson(settings));
    }

private:
    const boost::weak_ptr<AccountServices> core_;
    const std::shared_ptr<std::vector<std::string>> log_;
};

// The real fetcher with only the innermost source replaced, so the chain built around it for each
// pass is the production one. The 5000 ms given here show up as "timeout_page_duration" in the
// followers' settings.
class RecordingFetcher : public RelationshipUsersImpl
{
public:
    RecordingFetcher(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                     RelationshipType type, Duration interval)
        : RelationshipUsersImpl(core, account, "anna", type, interval, std::chrono::seconds(30),
                                std::chrono::milliseconds(5000))
    {
    }
    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> lock(RecordingSource::mutex());
        return *log_;
    }
    // Counts the passes that got a source. Only the construction line contains " pace "; the
    // settings lines are JSON without it.
    std::size_t sources() const
    {
        std::size_t count = 0;
        for (const std::string& line : log())
            count += line.find(" pace ") != std::string::npos ? 1 : 0;
        return count;
    }
    using RelationshipUsersImpl::checkIsRemoved;

protected:
    boost::shared_ptr<SearchAsyncBase> createSource(const boost::shared_ptr<AccountServices>& core,
                                                    const boost::shared_ptr<Account>&,
                                                    const std::string& query, Duration pace) override
    {
        return boost::make_shared<RecordingSource>(core, query, pace, log_);
    }

private:
    const std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

using UserListsChains = UserListsTest;

// With user updates off, both following passes run unpaced and with updates disabled. With updates
// on, the second following pass has a pace of 1.2 s, logged as 1200000000 ns, and no longer
// disables them. Followers get a single pass here, with page size and page timeout in a line of
// their own.
TEST_F(UserListsChains, EveryPassGetsTheSettingsOfItsListAndPhase)
{
    const std::string pageSize = std::to_string(core_->getInternalSettings()->getFollowersPageSize());
    const struct
    {
        bool updateUsers;
        RelationshipUsersBase::RelationshipType type;
        std::vector<std::string> expected;
    } cases[] = {
        {false,
         RelationshipUsersBase::Following,
         {"following:anna pace 0", R"({"ignore_black_list":"1"})", R"({"disable_user_update":"1"})",
          "following:anna pace 0", R"({"ignore_black_list":"1"})", R"({"disable_user_update":"1"})"}},
        {true,
         RelationshipUsersBase::Following,
         {"following:anna pace 0", R"({"ignore_black_list":"1"})", R"({"disable_user_update":"1"})",
          "following:anna pace 1200000000", R"({"ignore_black_list":"1"})"}},
        {true,
         RelationshipUsersBase::Followers,
         {"followers:anna pace 0", R"({"ignore_black_list":"1"})", R"({"disable_user_update":"1"})",
          R"({"query_page_size":")" + pageSize + R"(","timeout_page_duration":"5000"})"}},
    };
    for (const auto& c : cases)
    {
        // Set before the fetcher of this case is created, and again for each case, since the core
        // keeps the setting of the previous one.
        core_->setCoreSettings(CoreSettings::coreSettingsFormJson(
            nlohmann::json(), nlohmann::json{{"updateUsersEnabled", c.updateUsers}}, nlohmann::json()));
        const auto list =
            boost::make_shared<RecordingFetcher>(core_, account_, c.type, std::chrono::hours(1));
        list->startEx(BatchCallback());
        // An empty following list runs its second pass at once, a followers list waits for its
        // interval of one hour.
        const std::size_t passes = c.type == RelationshipUsersBase::Following ? 2 : 1;
        // There is no batch to wait for, as the list was started without a callback, so the test
        // drains until enough sources exist. The limit of 100 rounds ends the loop when a pass is
        // missing.
        for (int round = 0; round < 100 && list->sources() < passes; ++round)
            drain();
        // A source is counted when it is built, but its settings are logged separately. This last
        // round lets them arrive, and would also bring in a line too many.
        drain();
        EXPECT_EQ(c.expected, list->log()) << c.updateUsers << " " << c.type;
    }
}

TEST_F(UserListsChains, RemovalTestAndInterval)
{
    const auto following = boost::make_shared<RecordingFetcher>(
        core_, account_, RelationshipUsersBase::Following, std::chrono::hours(1));
    const auto followers = boost::make_shared<RecordingFetcher>(
        core_, account_, RelationshipUsersBase::Followers, std::chrono::hours(1));
    // A following user is gone when followedByMe is known to be false and no follow request is
    // pending. {false, true} therefore stays: the request is still open. Unknown values do not
    // remove anybody.
    const struct
    {
        boost::optional<bool> followed;
        boost::optional<bool> requested;
        bool removed;
    } cases[] = {
        {boost::none, boost::none, false}, {true, boost::none, false}, {true, false, false},
        {false, boost::none, true},        {false, false, true},       {false, true, false},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const UsersPtr one = user("u" + std::to_string(index), std::to_string(3000 + index));
        ++index;
        if (c.followed)
            one->getImpl()->setFollowedByMe(*c.followed);
        if (c.requested)
            one->getImpl()->setRequestedByMe(*c.requested);
        EXPECT_EQ(c.removed, following->checkIsRemoved(one)) << index;
        // For followers the same flags say nothing about whether the user follows this account, so
        // they must not remove anyone from that list.
        EXPECT_FALSE(followers->checkIsRemoved(one)) << index;
    }
    // A missing user counts as removed for the following list.
    EXPECT_TRUE(following->checkIsRemoved(UsersPtr()));

    EXPECT_EQ(std::chrono::nanoseconds(std::chrono::hours(1)),
              RelationshipUsersImpl::getUpdateInerval(core_, RelationshipUsersBase::Following));
    EXPECT_EQ(std::chrono::nanoseconds(std::chrono::hours(3)),
              RelationshipUsersImpl::getUpdateInerval(core_, RelationshipUsersBase::Followers));
    // Without a core there are no settings to read the interval from, and the result is zero.
    EXPECT_EQ(std::chrono::nanoseconds::zero(),
              RelationshipUsersImpl::getUpdateInerval(nullptr, RelationshipUsersBase::Followers));
    EXPECT_EQ(1, lineCount(6, "RelationshipUsersImpl",
                           "create search relationship task: 1 (update inerval: 60 minutes)"));
    // Built for its log line and dropped without being started. The interval is printed in whole
    // minutes, rounded down, so 59 seconds appear as 0.
    boost::make_shared<RecordingFetcher>(core_, account_, RelationshipUsersBase::Followers,
                                         std::chrono::seconds(59));
    EXPECT_EQ(1, lineCount(6, "RelationshipUsersImpl",
                           "create search relationship task: 2 (update inerval: 0 minutes)"));
}

// --- the unfollow-list keeper -------------------------------------------------------------------

using UserListsAutoUnfollow = UserListsTest;

TEST_F(UserListsAutoUnfollow, KeepsTheUnfollowListInStepWithTheFollowingList)
{
    // The keeper refuses to exist without an inner list or a core, so its other methods can rely
    // on both.
    EXPECT_THROW(RelationshipUsersAutoUnfollowList::create(core_, account_, nullptr), std::runtime_error);
    EXPECT_THROW(
        RelationshipUsersAutoUnfollowList::create(nullptr, account_, boost::make_shared<ScriptedList>()),
        std::runtime_error);

    const boost::shared_ptr<UsersListInternal> unfollow = context()->unfollowList();
    const auto inner = boost::make_shared<ScriptedList>();
    const auto keeper = RelationshipUsersAutoUnfollowList::create(core_, account_, inner);
    const auto recorder = std::make_shared<Recorder>();
    keeper->startEx(Recorder::callback(recorder));

    using A = RelationshipUsers::Action;
    // A removal puts the user on the unfollow list and clears both flags, unless a follow request
    // is pending. Add, or a confirm with followedByMe true, takes the user off it. A confirm with
    // the flag unknown and a load change nothing. The last column is the expected log text, null
    // when the list did not change.
    const struct
    {
        const char* name;
        A action;
        boost::optional<bool> followed;
        boost::optional<bool> requested;
        bool listedBefore;
        // After the batch:
        bool listed;
        boost::optional<bool> followedAfter;
        boost::optional<bool> requestedAfter;
        const char* line;
    } cases[] = {
        {"pending", A::Remove, false, true, false, false, false, true, nullptr},
        {"gone", A::Remove, true, boost::none, false, true, false, false, "automatic added to unfollow list"},
        {"listed", A::Remove, true, false, true, true, false, false, nullptr},
        {"back", A::Add, boost::none, true, true, false, true, false, "automatic removed from unfollow list"},
        {"seen", A::Confirm, true, boost::none, true, false, true, boost::none,
         "automatic removed from unfollow list"},
        {"unsure", A::Confirm, boost::none, boost::none, true, true, boost::none, boost::none, nullptr},
        {"loaded", A::Load, false, false, true, true, false, false, nullptr},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const UsersPtr one = user(c.name, std::to_string(4000 + index++));
        if (c.listedBefore)
        {
            ASSERT_TRUE(addToList(*unfollow, one)) << c.name;
        }
        if (c.followed)
            one->getImpl()->setFollowedByMe(*c.followed);
        if (c.requested)
            one->getImpl()->setRequestedByMe(*c.requested);
        const std::size_t before = recorder->size();
        // Reported on the main thread; the drain afterwards covers list changes that are posted
        // from there.
        onMainThread([&] { inner->report({{one, c.action}}); });
        drain();
        // Whatever the keeper does with the list, the batch itself is passed on to the subscriber
        // exactly once.
        EXPECT_EQ(before + 1, recorder->size()) << c.name;
        EXPECT_EQ(c.listed, unfollow->check(one)) << c.name;
        EXPECT_EQ(c.followedAfter, one->followedByMe()) << c.name;
        EXPECT_EQ(c.requestedAfter, one->requestedByMe()) << c.name;
        const std::string line = std::string("user: ") + c.name + " (" + one->userId() + ") ";
        // Counts all lines about this user first, so an unwanted second line fails too; the check
        // below then verifies the wording. The name is followed by the id in brackets, which ties
        // the match to this one user.
        EXPECT_EQ(c.line ? 1 : 0, lineCount(4, "RelationshipUsersAutoUnfollowList", line)) << c.name;
        if (c.line)
        {
            EXPECT_EQ(1, lineCount(4, "RelationshipUsersAutoUnfollowList", line + c.line)) << c.name;
        }
    }

    keeper->attribute("k", "v");
    EXPECT_EQ("v", keeper->attribute("k"));
    keeper->pause();
    keeper->resume();
    EXPECT_EQ(1, inner->pauses);
    EXPECT_EQ(1, inner->resumes);
}

// --- end to end over the site stand-in -------------------------------------------------------

using UserListsEndToEnd = UserListsTest;

TEST_F(UserListsEndToEnd, BothListsPageThroughTheSiteAndAFollowerWhoLeftGoes)
{
    const auto settings = core_->getInternalSettings();
    // Two full pages and one user more, so three pages are needed whatever the page size is: with
    // a size of 50 this would be 101 users.
    const std::size_t followingCount = 2 * static_cast<std::size_t>(settings->getRelationshipPageSize()) + 1;
    const std::size_t followersCount = 2 * static_cast<std::size_t>(settings->getFollowersPageSize()) + 1;
    // The account's own lists, as the account context builds them.
    testkit::StandInProfile anna;
    anna.user = *site_.user("anna");
    anna.user.followers = followersCount;
    anna.user.following = followingCount;
    profiles_.addProfile(anna);
    const std::string annaId = anna.user.id;
    using testkit::GraphList;

    const auto following = RelationshipUsersImpl::create(
        core_, account_, "anna", RelationshipUsersBase::Following, std::chrono::hours(1));
    const auto followed = std::make_shared<Recorder>();
    following->startEx(Recorder::callback(followed));
    // The start-up batch, then one batch per user of three pages.
    ASSERT_TRUE(followed->waitFor(1 + followingCount));
    const std::vector<Batch> batches = followed->batches();
    EXPECT_TRUE(batches[0].empty());
    // In the order their pictures arrived.
    std::set<std::string> expected, reported;
    for (std::size_t i = 0; i < followingCount; ++i)
    {
        expected.insert("u" + testkit::InstagramStandIn::itemId(GraphList::Following, annaId, i) + "/A");
        ASSERT_EQ(1u, batches[1 + i].size()) << i;
        const auto& change = batches[1 + i].front();
        reported.insert(changeText(change));
        // These users come from the site without a fixture picture, so a filled path shows that
        // the user's data was completed before the report.
        EXPECT_FALSE(change.user->getImpl()->profilePicPath().empty()) << i;
    }
    EXPECT_EQ(expected, reported);
    EXPECT_EQ(followingCount, relationshipRows(DatabaseRelationshipType::FollowedUsers).size());

    const auto followers = RelationshipUsersImpl::create(
        core_, account_, "anna", RelationshipUsersBase::Followers, std::chrono::milliseconds(1),
        std::chrono::seconds(30), std::chrono::milliseconds(1));
    const auto follows = std::make_shared<Recorder>();
    followers->startEx(Recorder::callback(follows));
    // The start-up batch plus one per follower: the first pass has reported everybody. Only then
    // is the last one taken away, so that there is a stored follower to lose.
    ASSERT_TRUE(follows->waitFor(1 + followersCount));
    EXPECT_EQ(followersCount, relationshipRows(DatabaseRelationshipType::FollowerUsers).size());

    // The last follower leaves: a later complete pass reports it gone.
    const std::string leaver =
        "u" + testkit::InstagramStandIn::itemId(GraphList::Followers, annaId, followersCount - 1);
    // One follower fewer drops the highest position, which is followersCount - 1 because positions
    // start at zero. Adding the profile again replaces the one the site serves.
    anna.user.followers = followersCount - 1;
    profiles_.addProfile(anna);
    UsersPtr gone;
    // The passes keep confirming the others at short intervals, so the number of batches before
    // the removal is not predictable. The search looks for the first Remove instead of a count,
    // and keeps the user for the checks below.
    ASSERT_TRUE(follows->waitUntil(
        [&](const std::vector<Batch>& all)
        {
            for (const Batch& batch : all)
                for (const auto& change : batch)
                    if (change.action == RelationshipUsers::Remove)
                    {
                        gone = change.user;
                        return true;
                    }
            return false;
        }));
    EXPECT_EQ(leaver, gone->userName());
    // Stops further passes before the table is read, so that the rows are not compared while a
    // pass is writing.
    followers->pause();
    drain();
    const std::vector<std::string> stored = relationshipRows(DatabaseRelationshipType::FollowerUsers);
    EXPECT_EQ(followersCount - 1, stored.size());
    // A prefix test on "name|". With the bar included, a leaver u12 is not mistaken for a
    // remaining u123.
    EXPECT_EQ(stored.end(),
              std::find_if(stored.begin(), stored.end(),
                           [&](const std::string& row) { return row.rfind(leaver + "|", 0) == 0; }));
    onMainThread([&] { EXPECT_NE(-1, core_->events(account_).lookup(kUnfollow, gone)); });
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
