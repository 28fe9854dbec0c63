#pragma once

// The scheduler's choice of its next step, as a function of the posts as
// they stand, the time and the settings. It reads plain values only, so the
// driver that owns the timer and the worker can be left out of its tests.

#include <chrono>
#include <cstddef>
#include <vector>

#include <velquor/instagramcommunity/scheduling/Post.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

namespace velquor
{
namespace instagramcommunity
{
namespace planning
{

struct PublicationState
{
    PublicationStatus status = PublicationStatus::None;
    int attempts = 0;
};

struct PostState
{
    PostStatus status = PostStatus::None;
    PostTime postingTime;
    PostTime tryPostingTill;
    // When the last outcome of one of its publications came.
    PostTime lastPostingAction;
    // The post carries an internal error.
    bool failed = false;
    std::vector<PublicationState> publications;
};

struct Settings
{
    PostSchedulerState state = PostSchedulerState::Stopped;
    SchedulerPostingPriority priority = SchedulerPostingPriority::PostsOrder;
    SchedulerBehaviorAfterError afterError = SchedulerBehaviorAfterError::Continue;
    std::chrono::nanoseconds retryPause = std::chrono::seconds(60);
    std::chrono::nanoseconds nextPublicationPause = std::chrono::seconds(10);
    // False while a publication's outcome is awaited.
    bool replanningPermitted = true;
};

enum class Action
{
    // Nothing to do while the scheduler is in one of these states.
    Suspended,
    NotRunning,
    // A step is under way; its outcome plans again.
    AwaitingOutcome,
    // The post in progress ends with `status`; then the driver plans again.
    EndPost,
    // The next step of `post` comes after `wait`.
    Wait,
    // No post is scheduled: no wait is armed.
    Idle,
};

enum class EndReason
{
    Posted,
    TimeIsUp,
    PublicationNotPosted,
    Ousted,
};

struct Step
{
    Action action = Action::Idle;
    // Index into the posts given.
    std::size_t post = 0;
    // EndPost: the post's new status, why, and whether the scheduler then
    // suspends; for an ousting, the post that takes its place.
    PostStatus status = PostStatus::None;
    EndReason reason = EndReason::Posted;
    std::size_t ousting = 0;
    bool suspend = false;
    // Wait: how long; the post's publication is still marked in flight.
    std::chrono::nanoseconds wait{0};
    bool publicationInFlight = false;
};

// The posts in the driver's order: a post in progress is taken first, else
// the first Scheduled one (the driver sorts by posting time beforehand when
// no post is in progress).
Step plan(const std::vector<PostState>& posts, PostTime now, const Settings& settings);

// How long to wait before the post's next step: until its posting time,
// then a pause after the last outcome (the retry pause while a publication
// that was tried is still scheduled), never past the posting window.
std::chrono::nanoseconds waitingInterval(const PostState& post, PostTime now,
                                         std::chrono::nanoseconds retryPause,
                                         std::chrono::nanoseconds nextPublicationPause);

// What a new start makes of a post that a previous run left: a post in
// progress did not get posted (its publication in flight is Undefined), a
// scheduled one past its window expired.
enum class Repair
{
    None,
    NotPosted,
    Expired,
};
Repair repairAfterRestart(const PostState& post, PostTime now);

} // namespace planning
} // namespace instagramcommunity
} // namespace velquor
