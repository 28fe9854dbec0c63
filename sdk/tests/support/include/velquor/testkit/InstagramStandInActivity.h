#pragma once
// The activity feed of the site stand-in: "/accounts/activity/?__a=1" (a
// session needed) answers with "graphql": {"user": {"activity_feed": …}}
// holding the entries set here, in the order given (newest first, as the
// site sends them). Raw bodies can replace the next replies; the other
// faults (429, 500, reset, HTML) come from the stand-in's `setFault` on
// "/accounts/activity/".

#include <velquor/testkit/InstagramStandIn.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velquor::testkit
{

struct StandInActivity
{
    std::string id;
    int type = 1; // 1 like, 2 comment, 3 follow; others pass through
    double timestamp = 0;
    std::string userName; // "" gives an entry without a user
    std::string userId;
    std::string mediaId; // "" gives an entry without a post
    std::string shortCode;
    std::string text; // a comment's text
};

class InstagramStandInActivity
{
public:
    explicit InstagramStandInActivity(InstagramStandIn& site);
    ~InstagramStandInActivity();
    InstagramStandInActivity(const InstagramStandInActivity&) = delete;
    InstagramStandInActivity& operator=(const InstagramStandInActivity&) = delete;

    void setEntries(std::vector<StandInActivity> entries);
    // The JSON reply that the entries give.
    static std::string feedBody(const std::vector<StandInActivity>& entries, double timestamp = 1702001234.5);
    // Replaces the body (status 200) of the next `times` feed replies.
    void setRawReply(std::string body, std::size_t times = 1);
    // Feed requests the route answered (faulted ones are not counted).
    std::size_t feedRequests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
