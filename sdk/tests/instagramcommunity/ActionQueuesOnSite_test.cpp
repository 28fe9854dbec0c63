// Likes through an account's task queue against the site stand-in: whatever
// the site answers, the event log and the queue's wait come out as they do
// for the fake actions' scripted reports of the same answer.

#include <algorithm>
#include <chrono>
#include <list>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/accounts/ActionStatus.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsQueueTask.h>
#include <velquor/instagramcommunity/common/Restrictions.h>
#include <velquor/instagramcommunity/db/EventLabels.h>

#include "ActionQueueTestSupport.h"
#include "PostActionTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using std::chrono::milliseconds;
using testkit::PostActionFault;

const std::string kLikeLabel = "action.like";

// What one run leaves behind: the refusal memory, the wait the task ended in,
// the events the account's log counts and holds as rows, and the login.
struct Outcome
{
    ActionStatus::Status stored = ActionStatus::NoError;
    int repeats = 0;
    std::string wait;
    bool waitLogged = false;
    std::int64_t counted = 0;
    std::size_t rows = 0;
    bool loggedIn = true;
    bool resetBeforeReport = false;

    auto tied() const
    {
        return std::tie(stored, repeats, wait, waitLogged, counted, rows, loggedIn, resetBeforeReport);
    }
    bool operator==(const Outcome& other) const { return tied() == other.tied(); }
};

void PrintTo(const Outcome& o, std::ostream* out)
{
    *out << "{stored " << o.stored << " x" << o.repeats << ", wait '" << o.wait << "' logged " << o.waitLogged
         << ", counted " << o.counted << ", rows " << o.rows << ", logged in " << o.loggedIn
         << ", reset first " << o.resetBeforeReport << "}";
}

struct Case
{
    const char* name;
    PostActionFault fault; // the site's answer to the first like
    Reply scripted;        // the fake's report of that answer
    int realStatus;        // what the like reports for it
    Outcome expected;
    const char* waitLine; // in the line that tells why the next action waits
};

// A report of what an action did, not the task's first "prepared" notice.
bool isOutcomeReport(const std::string& text)
{
    return text.rfind("report ", 0) == 0 && text != "report " + std::to_string(ActionResultPrepared);
}

class ActionQueuesOnSiteTest : public PostActionsFixture
{
protected:
    void SetUp() override
    {
        PostActionsFixture::SetUp();
        // Waits long enough to stay put while the test looks; the spam block
        // keeps its six hours.
        auto settings = std::make_unique<CoreSettingsBase>();
        settings->setRegularHttpModerateDuration(milliseconds(1));
        settings->setModerateWaitDuration(std::chrono::seconds(100));
        core_->setCoreSettings(std::move(settings));
    }

    void TearDown() override
    {
        for (const auto& account : accounts_)
        {
            account->onReloginRequired(Account::Callback());
            account->dispose();
        }
        PostActionsFixture::TearDown();
    }

    // A fresh logged-in account with an unpaced queue, so that no run
    // inherits another's refusals, events or login.
    boost::shared_ptr<AccountImpl> freshAccount(int n)
    {
        const std::string name = "runner" + std::to_string(n);
        testkit::StandInProfile own;
        own.user = testkit::StandInUser(name, std::to_string(500 + n));
        profiles_.addProfile(own);
        const auto account = loggedInAccount(login_, name, kPassword);
        if (!account)
            return account;
        accounts_.push_back(account);
        EXPECT_TRUE(core_->addAccount(account));
        core_->accountContext(account).lock()->actionsQueueAccountPtr()->setRestriction(
            boost::make_shared<FixedRules>(milliseconds(0), std::map<std::string, milliseconds>()));
        return account;
    }

    // Two likes through a task: the first meets the case's answer, the second
    // shows whether the queue lets it through or makes it wait.
    Outcome run(const Case& c, bool real, int n, Journal& journal)
    {
        Outcome outcome;
        const auto account = freshAccount(n);
        if (!account)
            return outcome;
        const auto context = core_->accountContext(account).lock();
        account->onReloginRequired([&journal](const boost::shared_ptr<Account>&)
                                   { journal.note("relogin"); });

        std::vector<boost::shared_ptr<InstagramAction>> likes;
        for (int i = 0; i < 2; ++i)
        {
            const std::string name = "like" + std::to_string(i);
            if (real)
            {
                const std::string code = "Q" + std::to_string(n) + "x" + std::to_string(i);
                post(code, std::to_string(4000 + 2 * n + i));
                likes.push_back(
                    ActionLike::create(core_, account, Photo::create(core_, account, code), LikeActionLike));
            }
            else
            {
                const auto fake = boost::make_shared<FakeAction>(core_, account, journal, name, kLikeLabel);
                if (i == 0)
                    fake->script({{c.scripted}});
                likes.push_back(fake);
            }
        }
        if (real && c.fault != PostActionFault::None)
            actions_.setFault(testkit::PostActionRoute::Like, c.fault);

        const auto task = ActionsQueueTask::create(core_, context->actionsQueueAccountPtr(), TaskState());
        task->subscribeOnTaskStateChanged([&journal](const TaskState& s)
                                          { journal.note("state " + stateText(s)); });
        for (const auto& like : likes)
            task->add(like, [&journal](const boost::shared_ptr<InstagramAction>&, const ActionResult& result)
                      { journal.note("report " + std::to_string(static_cast<int>(result.status))); });
        const int linesBefore = waitLines(c, account->userName());
        task->start();
        const std::string last = c.expected.wait.empty() ? "FINISHED" : "Wait " + c.expected.wait;
        EXPECT_TRUE(journal.waitFor("state " + last));

        const ActionStatus::StatusTime status = context->actionStatus().get(kLikeLabel);
        outcome.stored = status.status;
        outcome.repeats = status.count;
        for (const std::string& text : journal.texts("state Wait "))
            outcome.wait = text.substr(std::string("state Wait ").size());
        outcome.waitLogged = waitLines(c, account->userName()) > linesBefore;
        outcome.counted = context->timingEvents()->count(kLikeLabel, Restrictions::day());
        const long now = static_cast<long>(std::time(nullptr));
        outcome.rows = database()
                           .loadEventsEx(string_md5(kLikeLabel), account->identifier(), now - 3600, now + 60)
                           .size();
        outcome.loggedIn = account->authorized();
        const std::vector<std::string> texts = journal.texts();
        const auto reset = std::find(texts.begin(), texts.end(), "relogin");
        const auto report = std::find_if(texts.begin(), texts.end(), isOutcomeReport);
        outcome.resetBeforeReport = reset != texts.end() && reset < report;

        task->stop();
        EXPECT_TRUE(journal.waitFor("state DELETED"));
        return outcome;
    }

    // Lines of the wait's reason naming this account.
    int waitLines(const Case& c, const std::string& user) const
    {
        int count = 0;
        for (const std::string& line : logLines())
            count += line.find(c.waitLine) != std::string::npos &&
                     line.find("username = " + user) != std::string::npos;
        return count;
    }

    std::list<boost::shared_ptr<AccountImpl>> accounts_;
    std::list<Journal> journals_;
};

TEST_F(ActionQueuesOnSiteTest, SiteAnswersLeaveTheRecordsAndWaitsOfTheFakes)
{
    using boost::system::error_code;
    const auto http = [](int status) { return error_code(status, http::get_http_error_category()); };
    // Each completion in a row is counted.
    Outcome done;
    done.repeats = 2;
    done.counted = 2;
    done.rows = 2;
    Outcome tooMany;
    tooMany.stored = ActionStatus::TooManyRequestsError;
    tooMany.repeats = 1;
    tooMany.wait = "InstagamError";
    tooMany.waitLogged = true;
    Outcome spam = tooMany;
    spam.stored = ActionStatus::SpamError;
    spam.wait = "MarkAsSpam";
    Outcome login = tooMany;
    login.stored = ActionStatus::BadRequestError;
    login.wait = "WaitAuthorization";
    login.loggedIn = false;
    login.resetBeforeReport = true;
    const Case cases[] = {
        {"200", PostActionFault::None, Reply(), ActionResultDone, done, "no wait"},
        // The moderate wait, once: the first refusal in a row.
        {"429", PostActionFault::TooManyAsHtml, Reply{ActionResultNotDone, http(429)}, ActionResultError,
         tooMany, "have to wait = 1m40s"},
        {"400 spam", PostActionFault::Spam, Reply{ActionResultNotDone, http(400), true}, ActionResultError,
         spam, "have to wait = 6h"},
        {"403 login_required", PostActionFault::LoginRequired,
         Reply{ActionResultNotDone, http(403), false, true}, ActionResultError, login,
         "Account is not authorized: username = "},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Journal& fakeJournal = journals_.emplace_back();
        const Outcome fake = run(c, false, ++n, fakeJournal);
        EXPECT_EQ(c.expected, fake) << "fake";

        Journal& realJournal = journals_.emplace_back();
        const std::size_t postsBefore = requests("POST", "/web/likes/").size();
        const Outcome real = run(c, true, ++n, realJournal);
        EXPECT_EQ(c.expected, real) << "like on the site";
        const std::vector<std::string> texts = realJournal.texts();
        const auto report = std::find_if(texts.begin(), texts.end(), isOutcomeReport);
        ASSERT_NE(texts.end(), report);
        EXPECT_EQ("report " + std::to_string(c.realStatus), *report);
        // A refused like keeps the second one from the site.
        EXPECT_EQ(c.expected.wait.empty() ? 2u : 1u, requests("POST", "/web/likes/").size() - postsBefore);
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
