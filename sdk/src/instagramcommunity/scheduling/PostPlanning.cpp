/*
 * Decides what the scheduler does next, working on plain copies of the posts' state, without
 * locks, clock calls or side effects. plan first rules out the states in which nothing may be
 * planned, then looks for a post in progress, and only without one turns to the first scheduled
 * post. Its Step carries an action, the index of a post in the given list and either a waiting
 * time or a reason for ending the post; the caller carries it out and plans again. waitingInterval
 * works out the pauses, and repairAfterRestart judges posts loaded from an earlier run.
 */
#include "scheduling/details/PostPlanning.h"

#include <algorithm>

namespace velquor
{
namespace instagramcommunity
{
namespace planning
{

namespace
{

bool postIs(const PostState& post, PostStatus status)
{
    return post.status == status;
}

// What became of the post in progress, from its publications.
Step planInProgress(const std::vector<PostState>& posts, std::size_t index, PostTime now,
                    const Settings& settings)
{
    const PostState& post = posts[index];
    // Stays null when every publication is Posted, which is what ends the post as Posted below.
    const PublicationState* notPosted = nullptr;
    bool inFlight = false;
    bool failed = false;
    bool scheduled = false;
    for (const PublicationState& publication : post.publications)
    {
        if (!notPosted && publication.status != PublicationStatus::Posted)
            notPosted = &publication;
        inFlight = inFlight || publication.status == PublicationStatus::InProgress;
        failed = failed || publication.status == PublicationStatus::NotPosted;
        scheduled = scheduled || publication.status == PublicationStatus::Scheduled;
    }

    Step step;
    step.post = index;
    // Comes before the other tests: while a publication is under way its result is unknown, so the
    // post can't be ended yet, not even when its time is up.
    if (inFlight)
    {
        step.action = Action::Wait;
        step.publicationInFlight = true;
        step.wait = waitingInterval(post, now, settings.retryPause, settings.nextPublicationPause);
        return step;
    }
    // Ending is assumed from here on; the branch where nothing speaks for an end turns the action
    // back into Wait.
    step.action = Action::EndPost;
    if (!notPosted)
    {
        step.status = PostStatus::Posted;
        step.reason = EndReason::Posted;
        return step;
    }
    // The comparison is strict: with a window until 10:03:00, the post still goes on at exactly
    // 10:03:00. This test precedes the one for a failed publication, so when both hold the reason
    // is TimeIsUp.
    if (post.tryPostingTill < now)
    {
        step.status = PostStatus::NotPosted;
        step.reason = EndReason::TimeIsUp;
    }
    else if (failed)
    {
        step.status = PostStatus::NotPosted;
        step.reason = EndReason::PublicationNotPosted;
    }
    else
    {
        // Only the first scheduled post in the list may oust it.
        const auto due =
            std::find_if(posts.begin(), posts.end(),
                         [](const PostState& other) { return postIs(other, PostStatus::Scheduled); });
        // Ousting needs four things together: priority by posting time, a publication of this post
        // still to be sent, another scheduled post, and that post being due. Otherwise the post in
        // progress keeps its turn.
        if (settings.priority != SchedulerPostingPriority::PostingTime || !scheduled || due == posts.end() ||
            due->postingTime > now)
        {
            step.action = Action::Wait;
            step.wait = waitingInterval(post, now, settings.retryPause, settings.nextPublicationPause);
            return step;
        }
        step.status = PostStatus::Ousted;
        step.reason = EndReason::Ousted;
        step.ousting = static_cast<std::size_t>(due - posts.begin());
    }
    // Reached by posts that end without being Posted. An ousted post suspends the scheduler too if
    // an earlier attempt left an error on it; one without an error does not.
    step.suspend = post.failed && settings.afterError == SchedulerBehaviorAfterError::Suspend &&
                   settings.state != PostSchedulerState::Suspended;
    return step;
}

} // namespace

// The order of the tests matters: the first three return before the posts are looked at, so the
// caller may pass an empty list in those cases.
Step plan(const std::vector<PostState>& posts, PostTime now, const Settings& settings)
{
    Step step;
    if (settings.state == PostSchedulerState::Suspended)
    {
        step.action = Action::Suspended;
        return step;
    }
    if (settings.state != PostSchedulerState::InProgress)
    {
        step.action = Action::NotRunning;
        return step;
    }
    // Not permitted from the moment the scheduler starts a publication until its outcome is in;
    // planning in between could start a second one.
    if (!settings.replanningPermitted)
    {
        step.action = Action::AwaitingOutcome;
        return step;
    }
    // Searched through the whole list before any scheduled post, so a post that has begun is
    // finished or ended first wherever it stands.
    const auto inProgress =
        std::find_if(posts.begin(), posts.end(),
                     [](const PostState& post) { return postIs(post, PostStatus::InProgress); });
    if (inProgress != posts.end())
        return planInProgress(posts, static_cast<std::size_t>(inProgress - posts.begin()), now, settings);
    const auto scheduled =
        std::find_if(posts.begin(), posts.end(),
                     [](const PostState& post) { return postIs(post, PostStatus::Scheduled); });
    if (scheduled == posts.end())
    {
        step.action = Action::Idle;
        return step;
    }
    step.action = Action::Wait;
    // The first scheduled post in list order, not a search for the earliest; the caller sorts by
    // posting time beforehand.
    step.post = static_cast<std::size_t>(scheduled - posts.begin());
    step.wait = waitingInterval(*scheduled, now, settings.retryPause, settings.nextPublicationPause);
    return step;
}

// Clock precision rather than whole seconds, so that pauses below a second
// (tests) keep their length.
std::chrono::nanoseconds waitingInterval(const PostState& post, PostTime now,
                                         std::chrono::nanoseconds retryPause,
                                         std::chrono::nanoseconds nextPublicationPause)
{
    // Before the posting time the pauses play no part: the wait is simply the time left, and zero
    // at the exact moment.
    if (post.postingTime >= now)
        return post.postingTime - now;
    const PostTime till = post.tryPostingTill;
    if (till <= now)
        return std::chrono::nanoseconds(0);
    // Whole seconds since the last outcome, before the pause is taken off.
    const std::chrono::nanoseconds elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(now - post.lastPostingAction);
    // A Scheduled publication that was already tried means a retry, which has a pause of its own.
    const bool retry = std::any_of(post.publications.begin(), post.publications.end(),
                                   [](const PublicationState& publication) {
                                       return publication.status == PublicationStatus::Scheduled &&
                                              publication.attempts != 0;
                                   });
    // With a pause of 300 seconds and 42.9 seconds since the last outcome, 42 are taken off and
    // 258 remain. A pause already used up gives a negative number, which becomes zero.
    std::chrono::nanoseconds wait = (retry ? retryPause : nextPublicationPause) - elapsed;
    if (wait < std::chrono::nanoseconds(0))
        wait = std::chrono::nanoseconds(0);
    // Cuts the wait at the end of the window: if 258 seconds remain to wait but the window closes
    // in 100, the result is 100.
    return now + wait < till ? wait : std::chrono::nanoseconds(till - now);
}

// A post found InProgress ends as NotPosted whatever its window, since the run that was publishing
// it is gone. A scheduled one expires only after its window: one that ends exactly now is left
// alone.
Repair repairAfterRestart(const PostState& post, PostTime now)
{
    if (post.status == PostStatus::InProgress)
        return Repair::NotPosted;
    if (post.status == PostStatus::Scheduled && post.tryPostingTill < now)
        return Repair::Expired;
    return Repair::None;
}

} // namespace planning
} // namespace instagramcommunity
} // namespace velquor
