#pragma once

// The Core's staged loading at start-up: one run at a time on the engine
// main thread, its progress, and the cache and database cleanups that
// follow it. The Core owns it and forwards its loading calls here.

#include <atomic>

#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/core/Core.h>

namespace velquor
{
namespace instagramcommunity
{

class StagedLoading
{
public:
    explicit StagedLoading(Core& core);
    ~StagedLoading();
    StagedLoading(const StagedLoading&) = delete;
    StagedLoading& operator=(const StagedLoading&) = delete;

    // As Core::load, cleanupCache and cleanupDatabase.
    void load(const OnLoadingProgress& callback);
    void cleanupCache(const OnLoadingProgress& progress);
    void cleanupDatabase();

    // Ends a run under way at its next step; every later run step and
    // remote settings attempt sees stopping().
    void stop();
    bool stopping() const { return stopping_; }
    // Continues the run under way on the calling thread, as a stage's
    // callback does.
    void resume();

    // The run's progress only grows, from any thread.
    unsigned raise(unsigned atLeast);
    unsigned increase(unsigned step, unsigned upper);
    unsigned progress() const { return progress_; }

private:
    class ProgressHandler;
    struct Run;

    void start(const OnLoadingProgress& callback);
    void process(const boost::shared_ptr<Run>& run);
    void step(const boost::shared_ptr<Run>& run);
    void storeRefreshedUser(const boost::uuids::uuid& id);
    void report(const boost::shared_ptr<Run>& run, unsigned atLeast, CoreLoadingState state);
    void failRun(const boost::shared_ptr<Run>& run);
    void endRun(const boost::shared_ptr<Run>& run, CoreLoadingState state);
    void scheduleDatabaseCleanup();

    Core& core_;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> progress_{0};
    // What earlier runs completed, in stage order: a run after a failed one
    // starts at the stage that failed and loads nothing twice.
    enum class Done
    {
        Nothing,
        Settings,
        Accounts,
        Refresh,
        Searches,
        Actions,
    };

    // Touched on the engine main thread only.
    bool inProgress_ = false;
    bool loaded_ = false;
    Done done_ = Done::Nothing;
    boost::shared_ptr<ProgressHandler> handler_;
    boost::weak_ptr<Run> run_;
};

} // namespace instagramcommunity
} // namespace velquor
