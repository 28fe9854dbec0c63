#pragma once

// The Core's search and action tasks, the account-wide action settings, and
// the affected-list operations. The Core owns it and forwards its task calls
// here.

#include <atomic>
#include <chrono>
#include <set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/core/Core.h>

namespace velquor
{
namespace instagramcommunity
{

class TaskOperations
{
public:
    explicit TaskOperations(Core& core);
    TaskOperations(const TaskOperations&) = delete;
    TaskOperations& operator=(const TaskOperations&) = delete;

    // --- as Core's members of the same names ---

    boost::shared_ptr<SearchTask> createSearchTask(const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<SearchTaskSettings>& settings);
    void removeSearchTask(const boost::shared_ptr<SearchTask>& task);
    void loadSearches(const OnLoadingProgress& progress);
    boost::shared_ptr<ActionsTask> createActionsTask(const boost::shared_ptr<Account>& account,
                                                     InstagramActionType type,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);
    void removeActionTask(const boost::shared_ptr<ActionsTask>& task);
    void loadActions(const OnLoadingProgress& progress);

    void pauseActions();
    void resumeActions();
    void setActionsIntensity(ActionsIntensity value);
    ActionsIntensity actionsIntensity() const;
    void applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions);
    boost::shared_ptr<Restrictions> restrictions() const;
    // At dispose: the engine holds none any more.
    void releaseRestrictions();
    void setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value);
    bool orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account);

    void addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo);
    void addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user);
    std::vector<int> actionsHistory(const boost::shared_ptr<Account>& account,
                                    const std::set<InstagramActionType>& types, unsigned count,
                                    std::chrono::nanoseconds step, std::chrono::system_clock::time_point end);

    // Posted to the engine main thread: store, then apply to every
    // registered account's context in key order. Dropped once the Core is
    // gone.
    void postToAccounts(const boost::function<void(Core&)>& store,
                        const boost::function<void(AccountContext&)>& apply);

private:
    // Walks the stored rows of a loading stage, raising the progress from
    // first to last and reporting every divider-th row. load returns false
    // for a row it skipped, which reports nothing.
    template <class Row, class Load>
    void loadRows(const std::vector<Row>& rows, unsigned first, unsigned last, CoreLoadingState state,
                  const OnLoadingProgress& progress, Load&& load);
    void removeSearchTaskNow(const boost::shared_ptr<SearchTask>& task);
    void removeActionTaskNow(const boost::shared_ptr<ActionsTask>& task);
    void loadActionTask(const DatabaseActionTaskEntry& row, const boost::shared_ptr<AccountContext>& context);

    Core& core_;
    std::atomic<int> actionsIntensity_{static_cast<int>(ActionsIntensity::Optimal)};
    // Written on the engine main thread, read from any.
    boost::shared_ptr<Restrictions> restrictions_;
};

} // namespace instagramcommunity
} // namespace velquor
