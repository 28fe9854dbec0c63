#pragma once

// A logged-in account on the site stand-in with post pages, the write
// routes on posts, and 1 ms action pauses, for the actions on posts and
// users.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInPostActions.h>

#include "ActionTestSupport.h"
#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// Whether one of the lines holds the text.
inline bool logged(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The standard pause between two acted posts, from the settings; the
// engine's waits after a refused request are short too.
class PauseSettings : public CoreSettingsBase
{
public:
    explicit PauseSettings(std::chrono::nanoseconds pause) : pause_(pause)
    {
        setRegularHttpModerateDuration(std::chrono::milliseconds(1));
        setModerateWaitDuration(std::chrono::milliseconds(1));
        setSpamWaitDuration(std::chrono::milliseconds(1));
    }
    std::chrono::nanoseconds actionsIntensitySafe() const override { return pause_; }
    std::chrono::nanoseconds actionsIntensityOptimal() const override { return pause_; }
    std::chrono::nanoseconds actionsIntensityRisky() const override { return pause_; }

private:
    std::chrono::nanoseconds pause_;
};

class PostActionsFixture : public StandInLoggedInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        CoreOptions options;
        options.actionPause = std::chrono::milliseconds(1);
        options.actionPauseSpread = std::chrono::nanoseconds(0);
        adjust(options);
        core_->dispose();
        open(path("data"), options);
        reachTheStandIn();
        testkit::StandInProfile own;
        own.user = testkit::StandInUser("anna", "100");
        profiles_.addProfile(own);
        ASSERT_NO_FATAL_FAILURE(logInAnna());
    }

    // A fixture may change the Core's options before the Core is made.
    virtual void adjust(CoreOptions&) {}

    // A post page by `owner` with a fresh token on every page; its record.
    boost::shared_ptr<Photo> post(const std::string& code, const std::string& id, bool liked = false,
                                  const std::string& owner = "olga", const std::string& ownerId = "700")
    {
        testkit::StandInPostPage page;
        page.shortCode = code;
        page.id = id;
        page.owner.user = testkit::StandInUser(owner, ownerId);
        page.owner.pictureUrl = "-";
        page.likedByViewer = liked;
        page.likes = 10;
        page.comments = 3;
        page.renewsCsrfToken = true;
        pages_[code] = page;
        profiles_.addPostPage(page);
        return Photo::create(core_, account_, code);
    }

    // Changes a post page added before.
    template <class Change> void changePage(const std::string& code, Change change)
    {
        change(pages_[code]);
        profiles_.addPostPage(pages_[code]);
    }

    // The requests of that method whose path starts with the prefix.
    std::vector<testkit::RecordedRequest> requests(const std::string& method, const std::string& prefix)
    {
        std::vector<testkit::RecordedRequest> found;
        for (const testkit::RecordedRequest& request : site_.server().requests())
            if (request.method == method && request.path().rfind(prefix, 0) == 0)
                found.push_back(request);
        return found;
    }

    boost::shared_ptr<AccountContext> context() { return core_->accountContext(account_).lock(); }

    testkit::InstagramStandInPostActions actions_{site_, profiles_};
    std::map<std::string, testkit::StandInPostPage> pages_;
};

// Every report of a run that reports more than once, up to the one that
// `last` says ends it.
struct Reports
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<boost::shared_ptr<InstagramAction>, ActionResult>> received;
    std::vector<std::chrono::steady_clock::time_point> times;

    InstagramAction::Callback callback()
    {
        return [this](const boost::shared_ptr<InstagramAction>& acting, const ActionResult& result)
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.emplace_back(acting, result);
            times.push_back(std::chrono::steady_clock::now());
            changed.notify_all();
        };
    }

    template <class Last> bool waitFor(Last last)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return !received.empty() && last(received.back().second); });
    }
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
