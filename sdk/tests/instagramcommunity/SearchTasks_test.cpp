// Search tasks: the facade and the gate its reports pass, the driver over a
// scripted stage, stored tasks with their results and their replay, the
// chains the builder makes, the account's list of tasks and the check of
// one user on the site stand-in, with a real Core and context.db.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/CheckResult.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskAsync.h>
#include <velquor/instagramcommunity/services/search/SearchTaskDb.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/sqlite/Uuid.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPostPages.h>
#include <velquor/testkit/Waiting.h>

#include "StageTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
using boost::system::error_code;
using test::ScriptedStage;
using testkit::GraphList;
using velquor::KeyValueMap;

namespace
{

// One report of a task: the result's identity ("<null>" for none, "<empty>"
// for an empty result), the state's value and the replay mark.
struct Seen
{
    std::string id;
    int state;
    bool replayed;
};

// Compares all three fields, so a replayed result never passes for a live one with the same id and
// state.
bool operator==(const Seen& a, const Seen& b)
{
    return a.id == b.id && a.state == b.state && a.replayed == b.replayed;
}

// Lets GoogleTest print a list of reports readably when a comparison fails. A live result in
// progress reads as {a., 2, 0}.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{" << seen.id << ", " << seen.state << ", " << seen.replayed << "}";
}

// The null check must come before empty() is called. Tests compare the two cases separately,
// because the tasks use both: a null result for a notice such as the start, an empty one for a
// failed step or the end of a chain. The user "a" from resultFor reads as "a.".
std::string idOf(const boost::shared_ptr<SearchResult>& result)
{
    if (!result)
        return "<null>";
    return result->empty() ? "<empty>" : result->id();
}

typedef testkit::Recorder<Seen> Reports;

// The callback holds its own share of the recorder, so a report arriving late from the engine
// still has somewhere to go after the test body has dropped its copy.
SearchTask::Callback recordInto(const std::shared_ptr<Reports>& reports)
{
    return [reports](boost::shared_ptr<SearchResult> result, TaskState state, bool replayed) {
        reports->add(Seen{idOf(result), state.value, replayed});
    };
}

// Looks at the newest report alone, so tests normally follow it with a comparison of the whole
// list. The emptiness check protects back(), which may not be called on an empty vector.
bool endsWith(const std::shared_ptr<Reports>& reports, const Seen& last)
{
    return reports->waitUntil([&last](const std::vector<Seen>& seen)
                              { return !seen.empty() && seen.back() == last; });
}

// The cursor of the posts page a log line of the source says it asked for
// ("" for the first page), or none for another line.
boost::optional<std::string> pageAskedAfter(const std::string& line)
{
    // Works in three steps: find the mark, take the query behind the '?', then cut the cursor out
    // of the decoded "variables" parameter. A line with the mark but without a query or a cursor
    // counts as a first page and gives an empty string.
    const std::string mark = "SearchPhotos::performStep: url:";
    const std::size_t at = line.find(mark);
    if (at == std::string::npos)
        return boost::none;
    const std::size_t query = line.find('?', at);
    const std::string variables =
        query == std::string::npos
            ? std::string()
            : testkit::queryParameter(line.substr(query + 1), "variables").value_or("");
    const std::string key = "\"after\":\"";
    const std::size_t begin = variables.find(key);
    if (begin == std::string::npos)
        return std::string();
    // The search for the closing quote starts behind the key, which itself ends in a quote. For
    // {"after":"p1"} the key begins at 1 and is 9 long, so the value starts at 10, the quote is at
    // 12 and 12 - 1 - 9 = 2 characters are taken.
    const std::size_t end = variables.find('"', begin + key.size());
    return variables.substr(begin + key.size(), end - begin - key.size());
}

// Puts an HTTP status into the HTTP error category, as opposed to the Instagram category. The
// driver ends a chain differently depending on which of the two an error belongs to.
error_code failedWith(int status)
{
    return error_code(status, velquor::http::get_http_error_category());
}

// An implementation whose reports the test makes; it counts what the gate
// asks of it.
class ManualTask : public SearchTask::Impl
{
public:
    // Plays the part of a running search handing over a report. It needs a callback kept earlier
    // by start, restart or update, since it calls forward_ without checking that there is one.
    void emit(const boost::shared_ptr<SearchResult>& result, TaskState::Value state)
    {
        // The callback is copied under the lock and called outside it. A callback may restart the
        // task, which leads back into keep() and the same non-recursive mutex, so calling under
        // the lock would deadlock. The copy also stays alive while it runs, even if the restart
        // replaces forward_.
        Callback forward;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            forward = forward_;
        }
        forward(result, TaskState(state), false);
    }

    // These count the calls that get through to the implementation, not the calls made on the
    // task. The difference shows what the gate swallowed: two stop() calls leave stops at 1.
    std::atomic<int> starts{0};
    std::atomic<int> restarts{0};
    std::atomic<int> stops{0};

    void applyAttributes(const std::string&) override {}
    void attribute(const std::string&, const std::string&) override {}
    std::string attribute(const std::string&) const override { return std::string(); }

protected:
    void timestampImpl(long long) override {}
    boost::shared_ptr<SearchTaskSettings> settingsImpl() const override { return nullptr; }
    void startImpl(const Callback& callback) override
    {
        ++starts;
        keep(callback);
    }
    void restartImpl(const Callback& callback) override
    {
        ++restarts;
        keep(callback);
    }
    void updateImpl(const Callback& callback) override { keep(callback); }
    void stopImpl() override { ++stops; }
    void pauseImpl() override {}
    void resumeImpl() override {}
    boost::shared_ptr<Account> accountImpl() const override { return nullptr; }
    void addSearchResultImpl(const boost::shared_ptr<SearchResult>&) override {}
    DatabaseSearchEntry toDatabaseEntryImpl() const override { return DatabaseSearchEntry(); }
    int getMaxResults() const override { return -1; }
    void setMaxResults(int) override {}
    int currentResultsImpl() const override { return 0; }

private:
    // Start, restart and update all store their callback here and the latest one wins, so emit()
    // reports through whatever the gate handed over last.
    void keep(const Callback& callback)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forward_ = callback;
    }

    std::mutex mutex_;
    Callback forward_;
};

// Builds the user without a core or an account, so the gate and registry tests can use it with no
// engine running. Equal names give equal ids.
boost::shared_ptr<SearchResult> resultFor(const std::string& name)
{
    return SearchResult::create(User::create(UserImpl::create(nullptr, nullptr, name, std::string())));
}

} // namespace

// --- the facade and its gate ----------------------------------------------------------------

TEST(SearchTasksGate, FacadeWithoutImplementationAnswersNeutrally)
{
    // With no implementation behind it the facade must answer each query with a default and take
    // start and stop as no-ops, even with an empty callback, rather than follow the null pointer.
    const auto task = SearchTask::create(nullptr);
    EXPECT_EQ(TaskState::Undefined, task->state().value);
    EXPECT_EQ(-1, task->maxResults());
    EXPECT_EQ(0, task->currentResults());
    EXPECT_EQ("", task->identifier());
    EXPECT_FALSE(task->isClassificationEnabled());
    task->start(SearchTask::Callback());
    task->stop();

    // With an implementation the identifier stays empty until a database id is set, which is how a
    // task that is not stored can be told from one that is.
    const auto impl = boost::make_shared<ManualTask>();
    const auto stored = SearchTask::create(impl);
    EXPECT_EQ("", stored->identifier());
    const boost::uuids::uuid id = velquor::generateUuid();
    impl->databaseId(id);
    EXPECT_EQ(velquor::uuidToString(id), stored->identifier());
    // A UUID has 16 bytes, hence 32 hexadecimal digits. The next check rules out dashes, braces
    // and lower-case digits, so the text is plain upper-case hex.
    EXPECT_EQ(32u, stored->identifier().size());
    EXPECT_EQ(std::string::npos, stored->identifier().find_first_of("-{abcdef"));
}

TEST(SearchTasksGate, StopTurnsTheNextReportIntoTheLastOne)
{
    const auto impl = boost::make_shared<ManualTask>();
    const auto reports = std::make_shared<Reports>();
    impl->start(recordInto(reports));
    impl->emit(resultFor("a"), TaskState::InProgress);
    // The first stop reaches the implementation, the second is swallowed by the gate because a
    // stop is already pending.
    impl->stop();
    impl->stop();
    EXPECT_EQ(1, impl->stops);
    // The stop is still waiting for a report to end on. This one supplies the moment, but its
    // result is discarded: the callback gets null with the finished state. The report after it
    // finds the gate closed and is dropped.
    impl->emit(resultFor("b"), TaskState::InProgress);
    impl->emit(resultFor("c"), TaskState::InProgress);
    // The numbers are TaskState values: 2 is in progress and 6 is finished. Elsewhere in these
    // tests 3 is paused and 9 an access error.
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"a.", 2, false}, {"<null>", 6, false}}));

    // A final state passes once; a restart makes the task report again.
    impl->restart(recordInto(reports));
    // A final state given by the implementation itself passes with its result intact, unlike the
    // report that ends a stop. It closes the gate just the same, so "e" is lost.
    impl->emit(resultFor("d"), TaskState::AccessError);
    impl->emit(resultFor("e"), TaskState::InProgress);
    // Started again without restart: it runs, but silently.
    impl->start(recordInto(reports));
    impl->emit(resultFor("f"), TaskState::InProgress);
    // The second plain start did reach the implementation, so the silence comes from the gate and
    // not from a start that was refused.
    EXPECT_EQ(2, impl->starts);
    EXPECT_EQ(reports->values(),
              (std::vector<Seen>{{"a.", 2, false}, {"<null>", 6, false}, {"d.", 9, false}}));
    // A report dropped by the closed gate must not move the state either: "f" said in progress,
    // yet the task keeps the access error it ended with.
    EXPECT_EQ(TaskState::AccessError, impl->state().value);
}

// The callback restarts the task from inside its own final report. This holds only if the gate
// closes before it calls the callback: closing it afterwards would undo the restart and "b" would
// be lost.
TEST(SearchTasksGate, CallbackThatRestartsOnTheFinalReportIsHeard)
{
    const auto impl = boost::make_shared<ManualTask>();
    const auto reports = std::make_shared<Reports>();
    impl->start(
        [impl, reports](boost::shared_ptr<SearchResult> result, TaskState state, bool replayed)
        {
            reports->add(Seen{idOf(result), state.value, replayed});
            if (state.value == TaskState::FINISHED)
                impl->restart(recordInto(reports));
        });
    impl->emit(resultFor("a"), TaskState::FINISHED);
    impl->emit(resultFor("b"), TaskState::InProgress);
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"a.", 6, false}, {"b.", 2, false}}));
}

TEST(SearchTasksGate, StopBeforeAnyStartDropsTheReport)
{
    const auto impl = boost::make_shared<ManualTask>();
    impl->stop();
    // The report is handed straight to the gate, since no callback was kept and emit() would have
    // nothing to call. The pending stop still turns the state to finished, without a callback to
    // tell.
    impl->notify(resultFor("a"), TaskState(TaskState::InProgress), false);
    EXPECT_EQ(TaskState::FINISHED, impl->state().value);
    EXPECT_EQ(1, impl->stops);
}

// --- the driver, the stored tasks and the builder on a Core ----------------------------------

class SearchTasks : public test::StandInLoggedInTest
{
protected:
    // A step gives the stage's answer to one request: the result, the error, whether it is the
    // last one, and optionally a gate that holds the answer back until the test opens it.
    boost::shared_ptr<ScriptedStage> scripted(std::vector<ScriptedStage::Step> steps)
    {
        return boost::make_shared<ScriptedStage>(core_, std::move(steps));
    }

    // Makes a new object with the same content on each call, so a test may compare a row's json
    // with the serialization of a second copy.
    static boost::shared_ptr<SearchTaskSettings> postCriteria()
    {
        const auto criteria = SearchTaskPostSettingsSetter::create();
        criteria->hashtags({"cats"});
        return criteria;
    }

    // A driver over the stage, with short waits.
    boost::shared_ptr<SearchTaskAsync> driver(const boost::shared_ptr<SearchAsyncBase>& stage,
                                              const KeyValueMap& state = KeyValueMap(),
                                              const boost::shared_ptr<SearchResultFilter>& filter = nullptr)
    {
        // The account and the criteria are the same for all drivers made here, while stage, filter
        // and stored state vary. Without a filter there is no limit and no check for repeats.
        const auto task = SearchTaskAsync::create(core_, account_, postCriteria(), stage, filter, state);
        // Keeps retries quick. A test that has to act while a retry wait is still running sets
        // longer pauses on the returned driver afterwards.
        task->setPauses(std::chrono::milliseconds(20), std::chrono::milliseconds(20));
        return task;
    }

    // The fourth argument is derived from the name, so repeated results for a name describe the
    // same user: "mira" gives "94mira" and "ben" gives "93ben". Without a picture the thumbnail
    // path is left unset, and the stored user then has no downloaded media.
    boost::shared_ptr<SearchResult> userResult(const std::string& name, const std::string& picture = "")
    {
        const auto record = UserImpl::create(core_, account_, name, "9" + std::to_string(name.size()) + name);
        if (!picture.empty())
            record->setThumbnailPath(picture);
        return SearchResult::create(User::create(record));
    }

    // Lets everything queued on the engine main thread before now run.
    void drain()
    {
        // The empty function is queued behind the work already waiting, and the call returns once
        // it has run. Work that sits on a timer is not covered; a test that cares about a timer
        // needs a marker of its own.
        onMainThread([] {});
    }

    bool loggedNothingLike(const std::string& text) const
    {
        for (const std::string& line : logLines())
            if (line.find(text) != std::string::npos)
                return false;
        return true;
    }
};

// The same two results are played with three endings. An error of the Instagram category ends the
// task with an access error, while a plain HTTP failure on the last step ends it as finished, just
// as success does.
TEST_F(SearchTasks, DriverReportsEachResultThenHowTheChainEnded)
{
    struct Case
    {
        error_code ending;
        int finalState;
    };
    for (const Case& c : {Case{error_code(), TaskState::FINISHED},
                          Case{error_code(1, getInstagramErrorCategory()), TaskState::AccessError},
                          Case{failedWith(500), TaskState::FINISHED}})
    {
        // The last answer carries a result and an error together. The result must still be
        // reported as in progress before the error decides the final state.
        const auto stage =
            scripted({{resultFor("a"), error_code(), false}, {resultFor("b"), c.ending, true}});
        const auto task = SearchTask::create(driver(stage));
        const auto reports = std::make_shared<Reports>();
        task->start(recordInto(reports));
        ASSERT_TRUE(endsWith(reports, {"<empty>", c.finalState, false})) << c.ending;
        // The first report, a null result in progress, is the notice of the start and comes before
        // the stage has answered. The end comes as an empty result, separate from the last real
        // one.
        EXPECT_EQ(
            reports->values(),
            (std::vector<Seen>{
                {"<null>", 2, false}, {"a.", 2, false}, {"b.", 2, false}, {"<empty>", c.finalState, false}}))
            << c.ending;
        // A failure marked as the last step is not asked again; a retry would make this 3.
        EXPECT_EQ(2, stage->asked);
        EXPECT_EQ(c.finalState, task->state().value);
    }
}

TEST_F(SearchTasks, DriverPausesAfterTheNextResultAndStopsWhilePaused)
{
    // Each gate holds back one answer. That lets the test issue a pause while a request is
    // certainly out, instead of racing against the stage.
    const auto first = std::make_shared<testkit::Gate>();
    const auto third = std::make_shared<testkit::Gate>();
    const auto stage = scripted({{resultFor("a"), error_code(), false, first},
                                 {resultFor("b"), error_code(), false},
                                 {resultFor("c"), error_code(), false, third},
                                 {resultFor("d"), error_code(), true}});
    const auto task = SearchTask::create(driver(stage));
    const auto reports = std::make_shared<Reports>();
    task->start(recordInto(reports));
    // The pause arrives while the answer "a" is still held. The answer is passed on first and the
    // pause is reported after it, once, although it was asked for twice.
    task->pause();
    task->pause();
    first->open();
    ASSERT_TRUE(endsWith(reports, {"<empty>", 3, false}));
    EXPECT_EQ(reports->values(),
              (std::vector<Seen>{{"<null>", 2, false}, {"a.", 2, false}, {"<empty>", 3, false}}));
    drain();
    // The driver must not have asked for "b" in advance. Draining first gives a wrongly queued
    // request the chance to show up here.
    EXPECT_EQ(1, stage->asked);
    EXPECT_EQ(TaskState::Paused, task->state().value);
    // Pausing a paused task asks for nothing.
    task->pause();

    // Two resumes run one step; the chain then goes on alone.
    task->resume();
    task->resume();
    ASSERT_TRUE(endsWith(reports, {"b.", 2, false}));
    // Waits until the third request is out and held, so that the next pause again falls between a
    // request and its answer.
    ASSERT_TRUE(testkit::eventually([&] { return stage->asked == 3; }));
    task->pause();
    third->open();
    ASSERT_TRUE(endsWith(reports, {"<empty>", 3, false}));
    // The six are the start, a, the first pause, b, c and the second pause. Resuming produces no
    // report of its own.
    EXPECT_EQ(reports->values().size(), 6u);

    // Cleared so that what follows is caused by the stop alone. With the task paused no answer is
    // on its way that could carry the final state, so the driver has to report the end itself.
    reports->clear();
    task->stop();
    ASSERT_TRUE(endsWith(reports, {"<null>", 6, false}));
    drain();
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"<null>", 6, false}}));
    // The fourth step was never asked for, so stopping a paused task does not wake its chain.
    EXPECT_EQ(3, stage->asked);
}

TEST_F(SearchTasks, DriverAsksAgainAfterAFailureAndWaitsForItsAccount)
{
    // These failures are not marked as last, so each is reported as an empty result in progress
    // and the stage is asked again after a pause. Two failures and one success make three
    // requests.
    const auto stage = scripted({{SearchResult::create(), failedWith(500), false},
                                 {SearchResult::create(), failedWith(500), false},
                                 {resultFor("a"), error_code(), true}});
    const auto task = SearchTask::create(driver(stage));
    const auto reports = std::make_shared<Reports>();
    task->start(recordInto(reports));
    ASSERT_TRUE(endsWith(reports, {"<empty>", 6, false}));
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"<null>", 2, false},
                                                    {"<empty>", 2, false},
                                                    {"<empty>", 2, false},
                                                    {"a.", 2, false},
                                                    {"<empty>", 6, false}}));
    EXPECT_EQ(3, stage->asked);

    // With its account switched off the chain is not asked until it is on.
    const auto waiting = scripted({{resultFor("b"), error_code(), true}});
    const auto second = SearchTask::create(driver(waiting));
    // Switched off and drained before the start, so that the task meets a disabled account from
    // its first step on.
    core_->setAccountEnabled(account_, false);
    drain();
    const auto more = std::make_shared<Reports>();
    second->start(recordInto(more));
    // The notice of the start still comes while the account is off; it is the request to the stage
    // that waits.
    ASSERT_TRUE(more->waitForCount(1));
    drain();
    EXPECT_EQ(0, waiting->asked);
    // Nothing is called on the task here. Enabling the account must be enough for the waiting
    // chain to go on.
    core_->setAccountEnabled(account_, true);
    ASSERT_TRUE(endsWith(more, {"<empty>", 6, false}));
    EXPECT_EQ(1, waiting->asked);
}

TEST_F(SearchTasks, RestartDuringARetryWaitRunsOneStep)
{
    const auto held = std::make_shared<testkit::Gate>();
    const auto stage = scripted({{SearchResult::create(), failedWith(500), false},
                                 {resultFor("a"), error_code(), false, held},
                                 {resultFor("b"), error_code(), true}});
    // The script goes on with its next step after a restart instead of beginning again, so the
    // restarted chain meets the held answer "a" and not the first failure.
    stage->resetOnRestart = false;
    const auto impl = driver(stage);
    // Long enough for the restart below to arrive while the retry wait is still running.
    impl->setPauses(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    const auto task = SearchTask::create(impl);
    const auto reports = std::make_shared<Reports>();
    task->start(recordInto(reports));
    ASSERT_TRUE(reports->waitForCount(2));
    // The failure is reported once the retry wait is armed.
    task->restart(recordInto(reports));
    // With "a" held back, the third report can only be the restart's own notice of its start.
    ASSERT_TRUE(reports->waitForCount(3));
    // A marker armed after the cancelled wait, with a longer delay, fires
    // after that wait would have.
    testkit::Gate marker;
    core_->runAsyncTimeout(std::chrono::milliseconds(150), [&marker] { marker.open(); });
    ASSERT_TRUE(marker.wait());
    // One request failed and one was made by the restart. A third would mean that the cancelled
    // retry had fired as well and two chains were running side by side.
    EXPECT_EQ(2, stage->asked);
    held->open();
    ASSERT_TRUE(endsWith(reports, {"<empty>", 6, false}));
    drain();
    EXPECT_EQ(3, stage->asked);
    for (const Seen& seen : reports->values())
        EXPECT_NE(TaskState::DELETED, seen.state);
}

TEST_F(SearchTasks, DriverStartsFromItsStoredState)
{
    // The stored state is the number of a TaskState as text. Empty text counts as not stored and
    // gives a task waiting for its start, while text that is no number makes the creation throw,
    // which lets a loader reject the row.
    EXPECT_EQ(TaskState::Paused, driver(scripted({}), KeyValueMap().set("_state", "3"))->state().value);
    EXPECT_EQ(TaskState::WaitingForStart,
              driver(scripted({}), KeyValueMap().set("_state", ""))->state().value);
    EXPECT_THROW(driver(scripted({}), KeyValueMap().set("_state", "three")), boost::bad_lexical_cast);

    // Loaded paused and stopped without ever being started: nowhere to
    // report to, and nothing thrown on the engine main thread.
    const auto loaded = SearchTask::create(driver(scripted({}), KeyValueMap().set("_state", "3")));
    loaded->stop();
    drain();
    EXPECT_EQ(TaskState::FINISHED, loaded->state().value);
    // Calling an empty callback would throw on the engine's main thread, where the test sees it
    // through the log alone.
    EXPECT_TRUE(loggedNothingLike("empty boost::function"));
}

TEST_F(SearchTasks, DriverRowCarriesTheStagesStateAndItsOwn)
{
    const auto stage = scripted({{resultFor("a"), error_code(), true}});
    const auto impl = driver(stage, KeyValueMap().set("_state", "3"));
    impl->timestamp(1700000000);
    impl->attribute("label", "mine");
    DatabaseSearchEntry row = impl->toDatabaseEntry();
    EXPECT_EQ(postCriteria()->serialize(), row.json);
    // The row's state is one JSON object shared by driver and stage: "_state" comes from the
    // driver and "scripted.next" from the stage, still 0 because nothing has been asked. Their
    // keys must therefore not clash.
    const KeyValueMap state = velquor::jsonToKeyValue(row.state);
    EXPECT_EQ("3", state.get("_state"));
    EXPECT_EQ("0", state.get("scripted.next"));
    EXPECT_EQ(1700000000, row.timestamp);
    EXPECT_EQ(account_->identifier(), row.accountId);
    EXPECT_EQ(-1, row.maxResultsCount);
    EXPECT_EQ("mine", impl->attribute("label"));

    // Without criteria and stage the texts stay empty, and building the row must not touch either
    // missing object.
    const auto bare = SearchTaskAsync::create(core_, account_, nullptr, nullptr, nullptr, KeyValueMap());
    row = bare->toDatabaseEntry();
    EXPECT_EQ("", row.state);
    EXPECT_EQ("", row.json);
}

// A stage that answers every request at once with a new result and never
// ends; it notes whether it was ever asked while a request was still out.
class EndlessStage : public SearchAsyncBase, public boost::enable_shared_from_this<EndlessStage>
{
public:
    explicit EndlessStage(const boost::shared_ptr<Core>& core) : core_(core) {}

    std::atomic<int> asked{0};
    std::atomic<bool> overlapped{false};

protected:
    void restartImpl() override {}
    // Returns false when the core has gone, meaning that no answer will come. Otherwise one answer
    // is queued and the request counts as out until that answer runs.
    bool continueProcessImpl(const Callback& callback) override
    {
        const boost::shared_ptr<Core> core = core_.lock();
        if (!core)
            return false;
        // The exchange marks the request as out and learns in the same step whether one already
        // was. A separate read and write could miss two threads arriving together.
        if (out_.exchange(true))
            overlapped = true;
        const int n = ++asked;
        // The queued function holds the stage, so it outlives its request even if the task lets go
        // of it first.
        const boost::shared_ptr<EndlessStage> self = shared_from_this();
        core->runAsync(
            [self, callback, n]
            {
                // Cleared before the callback runs, because the callback may lead straight to the
                // next request. Clearing it later would count that as an overlap.
                self->out_ = false;
                callback(resultFor("u" + std::to_string(n)), error_code(), false);
            });
        return true;
    }
    void writeStateImpl(KeyValueMap& state) const override { state.set("endless.asked", asked.load()); }
    void applySettingsImpl(const KeyValueMap&) override {}

private:
    // Weak, so that a stage still held by a task or a queued answer does not keep the engine
    // alive.
    boost::weak_ptr<Core> core_;
    std::atomic<bool> out_{false};
};

// A stress test: four threads mix all the controls while the engine is disposed under them. It
// asserts no particular order of reports, just that nothing throws or hangs and that requests
// never overlap.
TEST_F(SearchTasks, ControlFromManyThreadsWhileTheEngineGoes)
{
    const auto stage = boost::make_shared<EndlessStage>(core_);
    const auto task = SearchTask::create(driver(stage));
    const auto seen = std::make_shared<std::atomic<int>>(0);
    const SearchTask::Callback count = [seen](boost::shared_ptr<SearchResult>, TaskState, bool) { ++*seen; };
    task->start(count);
    // Makes sure the chain is really running before the threads start to disturb it.
    ASSERT_TRUE(testkit::eventually([&] { return stage->asked > 3; }));

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&task, &count, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // The offset by thread number makes the threads issue different calls at the
                    // same moment: at i = 0 they pause, resume, restart and stop. Over its 200
                    // rounds each thread goes through all six cases many times.
                    switch ((i + t) % 6)
                    {
                    case 0:
                        task->pause();
                        break;
                    case 1:
                        task->resume();
                        break;
                    case 2:
                        task->restart(count);
                        break;
                    case 3:
                        task->stop();
                        break;
                    case 4:
                        task->update(count);
                        break;
                    default:
                        // Reads the state and builds a row while other threads change both.
                        task->state();
                        task->getImpl()->toDatabaseEntry();
                        break;
                    }
                }
            });
    // The engine goes while the tasks are still being driven.
    std::thread disposer([this] { core_->dispose(); });
    for (std::thread& thread : threads)
        thread.join();
    disposer.join();
    // With the engine gone the controls must still return quietly.
    task->restart(count);
    task->stop();
    // However often the task was restarted or resumed, at no time were two requests out at once.
    EXPECT_FALSE(stage->overlapped);
    EXPECT_GT(seen->load(), 0);
}

// --- stored tasks -----------------------------------------------------------------------------

class SearchTasksStored : public SearchTasks
{
protected:
    // A stored task over the stage: filter, driver and decorator as the
    // builder stacks them.
    boost::shared_ptr<SearchTask> storedTask(const boost::shared_ptr<SearchAsyncBase>& stage,
                                             const boost::optional<boost::uuids::uuid>& id,
                                             const KeyValueMap& state = KeyValueMap())
    {
        // The filter wraps the stage, the driver runs the filter as its stage, and the database
        // decorator wraps the driver. The same filter object is also given to driver and decorator
        // as their result filter, so all layers work from one count. The stored state goes to each
        // of them, and each picks out its own keys.
        const auto filter =
            SearchAsyncFilter::create(core_, account_, SearchAsyncFilter::Settings(), state, stage);
        const boost::shared_ptr<SearchResultFilter> counter = filter;
        const auto inner = driver(filter, state, counter);
        return SearchTask::create(SearchTaskDb::create(core_, account_, inner, counter, id, state));
    }

    // The row is saved without an id, and the id it gets is returned. Tasks made for that id find
    // a row to update and one their results can refer to.
    boost::uuids::uuid newRow()
    {
        DatabaseSearchEntry row;
        row.accountId = account_->identifier();
        row.json = postCriteria()->serialize();
        return database().updateSearch(row);
    }

    KeyValueMap storedState(const boost::uuids::uuid& id)
    {
        for (const DatabaseSearchEntry& row : database().loadSearches())
            if (row.id == id)
                return velquor::jsonToKeyValue(row.state);
        // Records the failure and goes on, since a function that returns a value cannot use the
        // ASSERT macros.
        ADD_FAILURE() << "no row";
        return KeyValueMap();
    }

    // The engine goes and a new one opens the same files, with the account
    // loaded from its row.
    void reopen()
    {
        // Remembered before the account object is released, as it is the one way to find the
        // account again in the new engine.
        const boost::optional<boost::uuids::uuid> accountId = account_->identifier();
        ASSERT_TRUE(accountId);
        // The session is stored only under a key.
        const std::string key = core_->cryptography().genPrivateKey();
        ASSERT_FALSE(key.empty());
        // Saved after the key was made, otherwise the session would not be in the row the next
        // engine loads.
        ASSERT_TRUE(core_->updateAccount(account_));
        account_->dispose();
        account_.reset();
        open(path("data"), options_);
        reachTheStandIn();
        // The new engine starts without the key, and it needs it before loadAccounts to bring the
        // stored session back.
        ASSERT_TRUE(core_->cryptography().setPrivateKey(key));
        core_->setDisableActivityFeed(true);
        onMainThread([this] { core_->loadAccounts(OnLoadingProgress()); });
        account_ = boost::dynamic_pointer_cast<AccountImpl>(core_->findAccount(*accountId));
        ASSERT_TRUE(account_);
        ASSERT_TRUE(core_->accountEnabled(account_));
        // Signed in again with its stored session, as the application does.
        const auto signedIn = std::make_shared<testkit::Gate>();
        account_->auth(account_->sessionId(),
                       [signedIn](const boost::shared_ptr<Account>&) { signedIn->open(); });
        ASSERT_TRUE(signedIn->wait());
        ASSERT_TRUE(account_->authorized());
    }
};

// Follows results down to the tables: users, a post, a picture and a repeat. A repeated result is
// kept from the listener and reported as null in progress, so the chain visibly moves on.
TEST_F(SearchTasksStored, ResultsAreWrittenOnceWithTheirRecords)
{
    const boost::uuids::uuid id = newRow();
    const auto post = SearchResult::create(Photo::create(PhotoImpl::create(core_, account_, "CODE1")));
    const auto stage = scripted({{userResult("mira", path("mira.jpg")), error_code(), false},
                                 {userResult("mira"), error_code(), false},
                                 {post, error_code(), false},
                                 {userResult("ben"), error_code(), true}});
    const auto task = storedTask(stage, id);
    const auto reports = std::make_shared<Reports>();
    task->start(recordInto(reports));
    ASSERT_TRUE(endsWith(reports, {"<empty>", 6, false}));
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"<null>", 2, false},
                                                    {"mira.", 2, false},
                                                    {"<null>", 2, false},
                                                    {"CODE1.", 2, false},
                                                    {"ben.", 2, false},
                                                    {"<empty>", 6, false}}));
    const std::string search = "X'" + test::hex(id) + "'";
    // The left join keeps ben, who has no thumbnail, and ordering by rowid gives the order of
    // writing. The second mira came without a picture, and the path stored with the first one must
    // survive it.
    EXPECT_EQ(rows("SELECT User.name, DownloadedMedia.path FROM SearchResult JOIN User ON User.id = "
                   "SearchResult.userId LEFT JOIN DownloadedMedia ON DownloadedMedia.id = "
                   "User.downloadedThumbnailId WHERE searchId = " +
                   search + " ORDER BY SearchResult.rowid"),
              (std::vector<std::string>{"mira|" + path("mira.jpg"), "ben|NULL"}));
    // The post's owner is unknown: its row carries the post alone.
    EXPECT_EQ(rows("SELECT Photo.instagramCode, SearchResult.userId IS NULL FROM SearchResult JOIN Photo ON "
                   "Photo.id = SearchResult.photoId WHERE searchId = " +
                   search),
              (std::vector<std::string>{"CODE1|1"}));
    EXPECT_EQ("1", value("SELECT COUNT(*) FROM DownloadedMedia WHERE path = '" + path("mira.jpg") + "'"));
    // The task's row was rewritten with each report, the last time finished,
    // with the filter's count of distinct results.
    EXPECT_EQ("6", storedState(id).get("_state"));
    // Mira, the post and ben make three; the second mira is not counted.
    EXPECT_EQ("3", storedState(id).get(SearchAsyncFilter::kResultsCountKey));
    // Saving the task with each report updates its one row and adds none.
    EXPECT_EQ(1, count("Search"));
}

TEST_F(SearchTasksStored, AStoredTaskReplaysThenResumesOrReportsItsEnd)
{
    const boost::uuids::uuid id = newRow();
    {
        // Neither step is marked as last, so the search is left unfinished when the task is paused
        // after both results.
        const auto first = storedTask(scripted({{userResult("mira"), error_code(), false},
                                                {userResult("ben"), error_code(), false, nullptr}}),
                                      id);
        const auto reports = std::make_shared<Reports>();
        first->start(recordInto(reports));
        ASSERT_TRUE(reports->waitForCount(3));
        first->pause();
        drain();
    }
    ASSERT_EQ(2, count("SearchResult"));

    // Resumed: the stored results come back marked, a repeat of one of them
    // from the search is not passed on again.
    KeyValueMap state = storedState(id);
    // The stored state is replaced by in progress, as if the task had still been running when it
    // was saved.
    state.set("_state", "2");
    const auto resumed = storedTask(
        scripted({{userResult("ben"), error_code(), false}, {userResult("olga"), error_code(), true}}), id,
        state);
    const auto reports = std::make_shared<Reports>();
    resumed->start(recordInto(reports));
    ASSERT_TRUE(endsWith(reports, {"<empty>", 6, false}));
    // The replay comes first, marked, and even ahead of the notice of the start. The stage then
    // repeats ben, which arrives as null, and olga is the first result passed on live.
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"mira.", 2, true},
                                                    {"ben.", 2, true},
                                                    {"<null>", 2, false},
                                                    {"<null>", 2, false},
                                                    {"olga.", 2, false},
                                                    {"<empty>", 6, false}}));
    EXPECT_EQ(3, count("SearchResult"));

    // Stored finished: a replay and one finished notice; the search never runs.
    state.set("_state", "6");
    // The state map was taken before olga was found, yet she is replayed too: the results come
    // from the table, not from the state.
    const auto stage = scripted({{userResult("zoe"), error_code(), true}});
    const auto finished = storedTask(stage, id, state);
    const auto again = std::make_shared<Reports>();
    finished->start(recordInto(again));
    ASSERT_TRUE(endsWith(again, {"<null>", 6, true}));
    drain();
    EXPECT_EQ(
        again->values(),
        (std::vector<Seen>{{"mira.", 2, true}, {"ben.", 2, true}, {"olga.", 2, true}, {"<null>", 6, true}}));
    // The stage is ready to answer with zoe, so a count of 0 proves that a finished task was not
    // asked again.
    EXPECT_EQ(0, stage->asked);
    EXPECT_EQ(TaskState::FINISHED, finished->state().value);
}

TEST_F(SearchTasksStored, ANewCoreReplaysThenGoesOnWithoutWritingTwice)
{
    const boost::uuids::uuid id = newRow();
    {
        // The block releases the task before the engine that ran it is replaced.
        const auto first = storedTask(
            scripted({{userResult("mira"), error_code(), false}, {userResult("ben"), error_code(), true}}),
            id);
        // Asked to pause before it starts: it stops after its first result.
        first->pause();
        const auto reports = std::make_shared<Reports>();
        first->start(recordInto(reports));
        ASSERT_TRUE(endsWith(reports, {"<empty>", 3, false}));
        drain();
    }
    ASSERT_EQ(1, count("SearchResult"));
    ASSERT_EQ("3", storedState(id).get("_state"));

    // The search goes on in the next engine from what was stored; the site
    // repeating the stored result writes no second row for it.
    reopen();
    // The script begins again with mira. She is already stored, so she is replayed once from the
    // table and her repeat from the stage arrives as null.
    const auto rest =
        scripted({{userResult("mira"), error_code(), false}, {userResult("ben"), error_code(), true}});
    const auto resumed = storedTask(rest, id, storedState(id));
    const auto reports = std::make_shared<Reports>();
    resumed->start(recordInto(reports));
    ASSERT_TRUE(endsWith(reports, {"<empty>", 6, false}));
    EXPECT_EQ(reports->values(), (std::vector<Seen>{{"mira.", 2, true},
                                                    {"<null>", 2, false},
                                                    {"<null>", 2, false},
                                                    {"ben.", 2, false},
                                                    {"<empty>", 6, false}}));
    const std::string names = "SELECT User.name FROM SearchResult JOIN User ON User.id = SearchResult.userId "
                              "ORDER BY SearchResult.rowid";
    EXPECT_EQ(rows(names), (std::vector<std::string>{"mira", "ben"}));
    // The count goes on from the stored one: mira was counted before the pause, her repeat adds
    // nothing and ben makes it 2.
    EXPECT_EQ("2", storedState(id).get(SearchAsyncFilter::kResultsCountKey));
    EXPECT_EQ("6", storedState(id).get("_state"));

    // Stored finished: the engine after that replays and tells the end once.
    reopen();
    // The stage has a result ready, so any request made by mistake would show up both in the count
    // and in the reports.
    const auto idle = scripted({{userResult("zoe"), error_code(), true}});
    const auto finished = storedTask(idle, id, storedState(id));
    const auto again = std::make_shared<Reports>();
    finished->start(recordInto(again));
    ASSERT_TRUE(endsWith(again, {"<null>", 6, true}));
    drain();
    EXPECT_EQ(again->values(),
              (std::vector<Seen>{{"mira.", 2, true}, {"ben.", 2, true}, {"<null>", 6, true}}));
    EXPECT_EQ(0, idle->asked);
    EXPECT_EQ(TaskState::FINISHED, finished->state().value);
    EXPECT_EQ(rows(names), (std::vector<std::string>{"mira", "ben"}));
}

// Runs the real chain for a hashtag over HTTP, with the engine replaced in the middle. Where the
// pause falls is not fixed, so the test first finds out which of two positions was stored and
// derives its later expectations from that.
TEST_F(SearchTasksStored, AHashtagSearchOnTheSiteResumesInANewCore)
{
    site_.addTag("cats", 0, 0);
    testkit::InstagramStandInPostPages pages(site_);
    const auto posts = testkit::InstagramStandInPostPages::posts("p", 3, 1700000000, "5001");
    // The first page ends at the first post; the stored position is either
    // before that page or after it, depending on whether the post was given
    // on before the pause (its thumbnail may still be loading when the empty
    // answer of the next page overtakes it).
    const std::string cursor = posts[0].id;
    testkit::StandInListPage firstPage;
    firstPage.posts = {posts[0]};
    firstPage.hasNextPage = true;
    firstPage.endCursor = cursor;
    // The site shows the first post again on the next page.
    testkit::StandInListPage nextPage;
    nextPage.after = cursor;
    nextPage.posts = posts;
    nextPage.hasNextPage = false;
    pages.setPages(GraphList::TagPosts, "cats", {firstPage, nextPage});

    // Created through the core and not through storedTask, so the row, its id and the whole chain
    // are the ones an application gets.
    boost::shared_ptr<SearchTask> task;
    onMainThread([&] { task = core_->createSearchTask(account_, postCriteria()); });
    ASSERT_TRUE(task);
    const boost::optional<boost::uuids::uuid> id = task->getImpl()->databaseId();
    ASSERT_TRUE(id);
    // Pausing before the start makes the task stop after its first answer, which leaves the search
    // part of the way through.
    task->pause();
    const auto reports = std::make_shared<Reports>();
    task->start(recordInto(reports));
    ASSERT_TRUE(endsWith(reports, {"<empty>", 3, false}));
    drain();
    task.reset();
    const std::string search = "X'" + test::hex(*id) + "'";
    // The two counts come back joined by '|'. They are equal as long as no post has been written
    // twice: "1|1" is one row for one post, and "3|3" at the end is three rows for three posts.
    const std::string found =
        "SELECT COUNT(*), COUNT(DISTINCT photoId) FROM SearchResult WHERE searchId = " + search;
    const std::string stored = value(found);
    ASSERT_TRUE(stored == "1|1" || stored == "0|0") << stored;
    const bool given = stored == "1|1";
    // The start, one answer (the post, or the empty one that overtook it)
    // and the pause.
    ASSERT_EQ(3u, reports->values().size()) << ::testing::PrintToString(reports->values());
    EXPECT_EQ(given, reports->values()[1].id != "<empty>") << ::testing::PrintToString(reports->values());

    // A page this core asked for while the pause took hold may reach the
    // site at any time, also during the next core's run: the pages the next
    // core asks for are told apart by its own log lines, all written after
    // this one.
    reopen();
    // Taken after the new engine is up and before the search is loaded, so the lines from here on
    // hold its page requests and none of the earlier engine's.
    const std::size_t linesBefore = logLines().size();
    onMainThread([this] { core_->loadSearches(OnLoadingProgress()); });
    const auto loaded = core_->searchTasks(account_);
    ASSERT_EQ(1u, loaded.size());
    const auto resumed = std::make_shared<Reports>();
    loaded[0]->start(recordInto(resumed));
    ASSERT_TRUE(endsWith(resumed, {"<empty>", 6, false}));
    // The search goes on from the stored position: after the first page
    // once its post was given on, else from the start.
    std::vector<std::string> asked;
    const std::vector<std::string> lines = logLines();
    for (std::size_t at = linesBefore; at < lines.size(); ++at)
        if (const auto after = pageAskedAfter(lines[at]))
            asked.push_back(*after);
    // If the post was given on, the one page asked for is the one behind the cursor. If not, the
    // first page is asked for again, shown as an empty cursor, and then the second.
    EXPECT_EQ(asked, (given ? std::vector<std::string>{cursor} : std::vector<std::string>{"", cursor}))
        << ::testing::PrintToString(pages.asked(GraphList::TagPosts, "cats")) << " "
        << ::testing::PrintToString(reports->values()) << " " << ::testing::PrintToString(resumed->values());
    std::vector<std::string> replayed;
    std::vector<std::string> live;
    for (const Seen& seen : resumed->values())
        if (seen.id != "<null>" && seen.id != "<empty>")
            (seen.replayed ? replayed : live).push_back(seen.id);
    // The stored post comes back once, marked; the site's repeat of it is
    // not passed on again; every post is given once.
    ASSERT_EQ(given ? 1u : 0u, replayed.size());
    // Either one replayed and two live posts or none replayed and three live, which makes three in
    // both cases.
    ASSERT_EQ(given ? 2u : 3u, live.size());
    std::vector<std::string> all = replayed;
    all.insert(all.end(), live.begin(), live.end());
    std::sort(all.begin(), all.end());
    // On a sorted list std::unique returns the end when no neighbours are equal, so this fails as
    // soon as one post was given twice.
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << ::testing::PrintToString(all);
    EXPECT_EQ("3|3", value(found));
}

TEST_F(SearchTasksStored, ATaskWithoutIdWritesNothing)
{
    const auto task = storedTask(
        scripted({{userResult("mira"), error_code(), false}, {userResult("ben"), error_code(), true}}),
        boost::none);
    const auto reports = std::make_shared<Reports>();
    task->start(recordInto(reports));
    ASSERT_TRUE(endsWith(reports, {"<empty>", 6, false}));
    // The start, two results and the end: filter and driver work as usual when there is no id, and
    // only the writing is left out.
    EXPECT_EQ(4u, reports->values().size());
    EXPECT_EQ(0, count("Search"));
    EXPECT_EQ(0, count("SearchResult"));
    EXPECT_EQ("", task->identifier());
}

TEST_F(SearchTasks, StoredRowsOfEveryFormAreLoadedAndBadOnesKept)
{
    struct Row
    {
        std::string json;
        KeyValueMap state;
        bool loads;
    };
    // Five rows can be loaded, among them an old form that has "type" instead of "class". Three
    // cannot: a state that is no number, a results count that is no number, and text that is not
    // JSON.
    const std::vector<Row> stored{
        {R"({"type":"USERS","version":2,"userNames":["ben"]})", KeyValueMap(), true},
        {R"({"class":"SearchTaskCheckUserSettings","version":4,"username":"mira"})", KeyValueMap(), true},
        {R"({"class":"SearchTaskUsersSettings","version":4,"bio":"sea"})", KeyValueMap(), true},
        {R"({"class":"SearchTaskPostSettings","version":5,"username":"nina"})",
         KeyValueMap().set("_state", "3"), true},
        {R"({"class":"SearchTaskUsersSettings","version":6,"followersOf":"olga"})", KeyValueMap(), true},
        {R"({"class":"SearchTaskUsersSettings","version":6,"followersOf":"olga"})",
         KeyValueMap().set("_state", "later"), false},
        {R"({"class":"SearchTaskPostSettings","version":5,"username":"nina"})",
         KeyValueMap().set(SearchAsyncFilter::kResultsCountKey, "many"), false},
        {"not json", KeyValueMap(), false},
    };
    std::size_t loads = 0;
    for (const Row& row : stored)
    {
        DatabaseSearchEntry entry;
        entry.accountId = account_->identifier();
        entry.json = row.json;
        entry.state = velquor::keyValueToJson(row.state);
        entry.maxResultsCount = -1;
        database().updateSearch(entry);
        loads += row.loads ? 1 : 0;
    }
    onMainThread([this] { core_->loadSearches(OnLoadingProgress()); });
    const auto tasks = core_->searchTasks(account_);
    EXPECT_EQ(loads, tasks.size());
    std::size_t errors = 0;
    for (const std::string& line : logLines())
        errors += line.find("Load search error: ") != std::string::npos ? 1 : 0;
    // Eight rows less five loaded leave three errors, one log line for each. A bad row must
    // neither stop the others from loading nor be deleted, hence the full count in the table
    // afterwards.
    EXPECT_EQ(stored.size() - loads, errors);
    EXPECT_EQ(static_cast<long long>(stored.size()), count("Search"));
    // Loaded, not started.
    for (const auto& task : tasks)
        EXPECT_NE(TaskState::InProgress, task->state().value);
}

// --- building tasks and the account's list ------------------------------------------------------

TEST_F(SearchTasks, UserSearchTakesTheFirstCriterionGiven)
{
    struct Case
    {
        std::function<void(SearchTaskUsersSettingsSetter&)> set;
        std::string key; // a state key only the expected source writes
    };
    // Where a case sets two criteria, the first one set is expected to supply the source. The
    // likersOf case expects the same key as commentersOf, so the key tells these two apart from
    // the other sources but not from each other.
    const std::vector<Case> cases{
        {[](SearchTaskUsersSettingsSetter& c)
         {
             c.commentersOf("nina");
             c.followersOf("olga");
         },
         "search.commenters.users"},
        {[](SearchTaskUsersSettingsSetter& c)
         {
             c.followersOf("olga");
             c.addUserName("ben");
         },
         "search.users.lastId"},
        {[](SearchTaskUsersSettingsSetter& c)
         {
             c.addUserName("ben");
             c.likersOfPost("CODE");
         },
         "search.users.index"},
        {[](SearchTaskUsersSettingsSetter& c)
         {
             c.likersOf("nina");
             c.bio("sailing");
         },
         "search.commenters.users"},
        {[](SearchTaskUsersSettingsSetter& c) { c.bio("sailing"); }, "search.bio.users"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto criteria = SearchTaskUsersSettingsSetter::create();
        cases[i].set(*criteria);
        const auto task = CreateSearchTask::create(core_, account_, criteria, KeyValueMap());
        ASSERT_TRUE(task) << i;
        // The chosen source is recognised by the keys it writes into the row's state, so the task
        // does not have to be started.
        const KeyValueMap state = velquor::jsonToKeyValue(task->getImpl()->toDatabaseEntry().state);
        EXPECT_TRUE(state.getOptional(cases[i].key)) << i << ": " << task->getImpl()->toDatabaseEntry().state;
    }
    // Criteria that name no source, or no criteria at all, give a null task that callers must
    // check for. A missing core is treated as an error and throws.
    EXPECT_FALSE(
        CreateSearchTask::create(core_, account_, SearchTaskUsersSettingsSetter::create(), KeyValueMap()));
    EXPECT_FALSE(CreateSearchTask::create(core_, account_, nullptr, KeyValueMap()));
    EXPECT_THROW(CreateSearchTask::create(nullptr, account_, postCriteria(), KeyValueMap()),
                 std::runtime_error);
}

TEST_F(SearchTasks, BuilderAppliesLimitClassificationAndId)
{
    // Zero and negative limits both mean no maximum, and a positive one is kept as it is.
    for (const auto& limit : std::vector<std::pair<int, int>>{
             {0, SearchResultFilter::kNoMaximum}, {-1, SearchResultFilter::kNoMaximum}, {10, 10}})
    {
        const auto criteria = SearchTaskPostSettingsSetter::create();
        criteria->hashtags({"cats"});
        criteria->maxResultCount(limit.first);
        const auto task = CreateSearchTask::create(core_, account_, criteria, KeyValueMap());
        ASSERT_TRUE(task);
        EXPECT_EQ(limit.second, task->maxResults()) << limit.first;
        EXPECT_FALSE(task->isClassificationEnabled());
        EXPECT_EQ("", task->identifier());
    }
    const auto classified = SearchTaskPostSettingsSetter::create();
    classified->username("nina");
    classified->classificate(true);
    const boost::uuids::uuid id = velquor::generateUuid();
    const auto task = CreateSearchTask::create(core_, account_, classified, KeyValueMap(), id);
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->isClassificationEnabled());
    EXPECT_EQ(velquor::uuidToString(id), task->identifier());
    // This key shows that the posts come from the source for a user name. The username is still
    // set below when the hashtags are added, and it is the combination that is refused.
    EXPECT_TRUE(velquor::jsonToKeyValue(task->getImpl()->toDatabaseEntry().state)
                    .getOptional("search.photos.lastId"));

    // A user's posts cannot be narrowed by hashtags as well.
    classified->hashtags({"cats"});
    EXPECT_THROW(CreateSearchTask::create(core_, account_, classified, KeyValueMap()), std::invalid_argument);

    // A check of one user: the driver right over its source, nothing stored.
    const auto check = SearchTaskCheckUserSettingsSetter::create();
    check->username("nina");
    const auto checking = CreateSearchTask::create(core_, account_, check, KeyValueMap());
    ASSERT_TRUE(checking);
    EXPECT_EQ("", checking->identifier());
    EXPECT_EQ(-1, checking->maxResults());
    // The facade reaches the driver directly, with no database decorator between them, which fits
    // the empty identifier.
    EXPECT_FALSE(boost::dynamic_pointer_cast<SearchTaskDb>(checking->getImpl()));
    EXPECT_TRUE(boost::dynamic_pointer_cast<SearchTaskAsync>(checking->getImpl()));
}

TEST(SearchTasksRegistry, KeepsOrderStopsWhatItDropsAndRefusesStrangers)
{
    SearchTasksContext tasks;
    const auto one = boost::make_shared<ManualTask>();
    const auto two = boost::make_shared<ManualTask>();
    const auto taskOne = SearchTask::create(one);
    const auto taskTwo = SearchTask::create(two);
    // Clearing an empty list must be harmless.
    tasks.removeAll();
    EXPECT_THROW(tasks.add(nullptr), std::runtime_error);
    tasks.add(taskOne);
    tasks.add(taskTwo);
    // The same task may be listed twice and each entry counts. With three entries the valid
    // positions are 0 to 2, and both 3 and -1 throw.
    tasks.add(taskOne);
    EXPECT_EQ(tasks.get(), (std::vector<boost::shared_ptr<SearchTask>>{taskOne, taskTwo, taskOne}));
    EXPECT_EQ(3, tasks.count());
    EXPECT_EQ(taskTwo, tasks.at(1));
    EXPECT_THROW(tasks.at(3), std::out_of_range);
    EXPECT_THROW(tasks.at(-1), std::out_of_range);
    EXPECT_THROW(tasks.remove(SearchTask::create(boost::make_shared<ManualTask>())), std::runtime_error);

    tasks.remove(taskOne);
    // Removing takes out the first entry of the task alone: one, two, one becomes two, one. The
    // task is stopped all the same, although it is still listed once.
    EXPECT_EQ(tasks.get(), (std::vector<boost::shared_ptr<SearchTask>>{taskTwo, taskOne}));
    EXPECT_EQ(1, one->stops);
    tasks.removeAll();
    EXPECT_EQ(0, tasks.count());
    EXPECT_EQ(1, two->stops);
}

// --- the check of one user ---------------------------------------------------------------------

class SearchTasksCheckUser : public test::StandInLoggedInTest
{
protected:
    void SetUp() override
    {
        // Calls the setup of the grandparent, so that anna is not signed in on an engine that is
        // about to be thrown away. The engine is replaced by one that an ApplicationContext owns,
        // because checkUser is called on the context.
        StandInTest::SetUp();
        core_->dispose();
        core_.reset();
        std::filesystem::create_directories(path("app"));
        Settings settings;
        settings.dbFile(file()).tempPath(path("app")).logName("engine");
        context_ = std::make_unique<ApplicationContext>(
            settings, test::onTheStandIn(test::withoutRealServices(CoreOptions())));
        core_ = context_->getPrivate();
        reachTheStandIn();
        // A fatal failure inside a helper only leaves that helper. This macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(logInAnna());
    }

    void TearDown() override
    {
        // She goes before the engine the context holds.
        if (account_)
            account_->dispose();
        // The fixture lets go of its shares of the account and the engine first, then the context
        // goes, and the base class cleans up last.
        account_.reset();
        core_.reset();
        context_.reset();
        StandInLoggedInTest::TearDown();
    }

    void addProfile(const std::string& name, bool isPrivate)
    {
        testkit::StandInProfile profile;
        profile.user = testkit::StandInUser(name);
        profile.user.isPrivate = isPrivate;
        profiles_.addProfile(profile);
    }

    std::unique_ptr<ApplicationContext> context_;
};

TEST_F(SearchTasksCheckUser, AnswersOnceWhetherTheUserCanBeSeen)
{
    addProfile("pia", false);
    addProfile("pri", true);
    // Anna is the signed-in account, so her own profile counts as accessible although it is
    // private. With "pri" the same flag leads to the answer that she does not follow that user.
    addProfile("anna", true);
    struct Case
    {
        std::string name;
        CheckResult expected;
    };
    for (const Case& c : {Case{"pia", CheckResult::Accessible}, Case{"pri", CheckResult::PrivateNotFollowed},
                          Case{"anna", CheckResult::Accessible}, Case{"ghost", CheckResult::NoUserId},
                          Case{"no such/name", CheckResult::NotFound}})
    {
        testkit::Recorder<CheckResult> answers;
        context_->checkUser(account_, c.name, [&answers](CheckResult result) { answers.add(result); });
        ASSERT_TRUE(answers.waitForCount(1)) << c.name;
        // Compares the whole list and not just its first entry, so a second answer that has
        // already come in fails the case.
        EXPECT_EQ(answers.values(), std::vector<CheckResult>{c.expected}) << c.name;
    }
    // A space in a request target would be written as %20. Finding no such request shows that the
    // impossible name was turned down before anything was sent.
    for (const auto& request : site_.server().requests())
        EXPECT_EQ(std::string::npos, request.target.find("no%20such")) << request.target;
}
