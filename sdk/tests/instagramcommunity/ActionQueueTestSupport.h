#pragma once

// Fakes for the action queues: an account whose login the test flips, rules
// with fixed millisecond delays, and an action that reports what its script
// says (registering an event under its label for every completed report, as
// the real kinds do), all writing into one journal the test waits on.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// A task state as the tests name it: the value, and a wait's reason after it.
inline std::string stateText(const TaskState& state)
{
    // The log has no names for the two line states.
    std::string text = state.value == TaskState::InLine                   ? "InLine"
                       : state.value == TaskState::InPuttingInLineProcess ? "InPuttingInLineProcess"
                                                                          : toString(state.value);
    if (state.value == TaskState::Wait)
        text += " " + toString(state.waitReason);
    return text;
}

struct JournalEntry
{
    std::string text;
    std::chrono::steady_clock::time_point at;
};

// Everything the fakes and the callbacks saw, in order, with its time.
class Journal
{
public:
    void note(const std::string& text) { entries_.add(JournalEntry{text, std::chrono::steady_clock::now()}); }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const JournalEntry& entry : entries_.values())
            result.push_back(entry.text);
        return result;
    }

    // Only the entries starting with prefix.
    std::vector<std::string> texts(const std::string& prefix) const
    {
        std::vector<std::string> result;
        for (const std::string& text : texts())
        {
            if (text.compare(0, prefix.size(), prefix) == 0)
                result.push_back(text);
        }
        return result;
    }

    // Until text has been noted `times` times; false after the deadline.
    bool waitFor(const std::string& text, int times = 1)
    {
        return entries_.waitUntil(
            [&](const std::vector<JournalEntry>& entries)
            {
                return std::count_if(entries.begin(), entries.end(),
                                     [&](const JournalEntry& entry) { return entry.text == text; }) >= times;
            });
    }

    // When text was first noted.
    std::chrono::steady_clock::time_point at(const std::string& text) const
    {
        for (const JournalEntry& entry : entries_.values())
        {
            if (entry.text == text)
                return entry.at;
        }
        ADD_FAILURE() << "never noted: " << text;
        return std::chrono::steady_clock::time_point();
    }

private:
    testkit::Recorder<JournalEntry> entries_;
};

class TestAccount : public Account
{
public:
    TestAccount(const boost::uuids::uuid& id, Journal& journal) : Account(id, "owner"), journal_(journal) {}

    bool authorized() const override { return loggedIn; }
    void resetAuth() override
    {
        loggedIn = false;
        journal_.note("resetAuth");
    }

    std::atomic<bool> loggedIn{true};

private:
    Journal& journal_;
};

class FixedRules : public ActionsRestrictionRules
{
public:
    FixedRules(std::chrono::milliseconds base, std::map<std::string, std::chrono::milliseconds> byLabel)
        : ActionsRestrictionRules(ActionsIntensity::Optimal), base_(base), byLabel_(std::move(byLabel))
    {
    }

    std::chrono::nanoseconds getBaseDelay() override { return base_; }
    std::chrono::nanoseconds getDelayByType(const std::string& label) override
    {
        const auto found = byLabel_.find(label);
        return found == byLabel_.end() ? std::chrono::nanoseconds(base_)
                                       : std::chrono::nanoseconds(found->second);
    }

private:
    std::chrono::milliseconds base_;
    std::map<std::string, std::chrono::milliseconds> byLabel_;
};

// What one report of a fake action says.
struct Reply
{
    Reply(int status = ActionResultDone, boost::system::error_code error = boost::system::error_code(),
          bool spam = false, bool loginRequired = false)
        : status(status), error(error), spam(spam), loginRequired(loginRequired)
    {
    }

    int status;
    boost::system::error_code error;
    bool spam;
    bool loginRequired;
};

class FakeAction : public TargetedAction, public inheritable_enable_shared_from_this<FakeAction>
{
public:
    using inheritable_enable_shared_from_this<FakeAction>::shared_from_this;

    FakeAction(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
               Journal& journal, std::string name, std::string label)
        : TargetedAction(core, account, {}, PhotoTarget | UserTarget | CommentTarget), journal_(journal),
          name_(std::move(name)), label_(std::move(label))
    {
    }

    // The replies of each perform in turn; one completed report when empty.
    void script(std::vector<std::vector<Reply>> performs)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.assign(performs.begin(), performs.end());
    }
    // perfrom throws instead of reporting.
    void throwOnPerform() { throws_ = true; }
    // perfrom keeps its callback until release.
    void holdOnPerform() { hold_ = true; }
    void release(const std::vector<Reply>& replies)
    {
        Callback held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held.swap(held_);
        }
        ASSERT_TRUE(held) << name_ << " is not held";
        for (const Reply& reply : replies)
            report(held, reply);
    }
    const std::string& name() const { return name_; }
    // The type code it reports; a like unless set.
    void kind(InstagramActionType type) { type_ = type; }

protected:
    boost::system::error_code checkImpl() override { return boost::system::error_code(); }
    void perfromImpl(const Callback& callback) override
    {
        if (hold_)
        {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                held_ = callback;
            }
            // Noted once held, so that a test seeing it can release it.
            journal_.note("perform " + name_);
            return;
        }
        journal_.note("perform " + name_);
        if (throws_)
            throw std::runtime_error("scripted failure");
        std::vector<Reply> replies{Reply()};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!script_.empty())
            {
                replies = script_.front();
                script_.pop_front();
            }
        }
        for (const Reply& reply : replies)
            report(callback, reply);
    }
    std::string serializeImpl() const override { return std::string(); }
    InstagramActionType typeImpl() const override { return type_; }
    std::string descriptionImpl() const override { return "fake " + name_; }
    std::string briefImpl() const override { return name_; }
    std::string typeIdImpl() const override { return label_; }

private:
    void report(const Callback& callback, const Reply& reply)
    {
        if (reply.status == ActionResultDone)
        {
            const boost::shared_ptr<Core> core = getCore();
            if (const boost::shared_ptr<AccountContext> context =
                    core ? core->accountContext(account()).lock() : boost::shared_ptr<AccountContext>())
                context->timingEvents()->registerEvent(label_);
        }
        ActionResult result(boost::shared_ptr<User>(), static_cast<ActionResultStatus>(reply.status),
                            reply.error);
        if (reply.spam || reply.loginRequired)
        {
            result.description = instagram::StatusDescription();
            if (reply.spam)
                result.description->spam = true;
            if (reply.loginRequired)
                result.description->loginRequired = true;
        }
        callback(shared_from_this(), result);
    }

    Journal& journal_;
    const std::string name_;
    const std::string label_;
    mutable std::mutex mutex_;
    std::deque<std::vector<Reply>> script_;
    std::atomic<InstagramActionType> type_{InstagramActionType::Like};
    std::atomic<bool> throws_{false};
    std::atomic<bool> hold_{false};
    Callback held_;
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
