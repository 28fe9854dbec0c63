// The loading of stored actions, which reads a task's settings text once for
// all its actions and joins its trace line without a format, against the
// form it replaced (the text read again and the line formatted at every
// action): the same actions, the same settings error and trace line at
// every action, for every kind of settings text.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "actions/details/ActionsTaskImpl.h"
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

// What a loaded action is: its kind, relationship and record; "none" when
// it could not be made.
std::string described(const boost::shared_ptr<InstagramAction>& action)
{
    // Returning early keeps the calls below from dereferencing null, and gives a missing action a
    // text that can be compared like the others.
    if (!action)
        return "none";
    const auto follow = boost::dynamic_pointer_cast<ActionFollow>(action);
    // The "-" marks an action that is not an ActionFollow, so the same record loaded as another
    // class gives a different string.
    return std::to_string(static_cast<int>(action->type())) + " " +
           (follow ? std::to_string(static_cast<int>(follow->action())) : "-") + " " + action->serialize();
}

using ActionSettingsOnce = OwnerAccountTest;

TEST_F(ActionSettingsOnce, LoadedActionsMatchTheTextReadAtEveryAction)
{
    // Each text is stored under both task types, which makes 7 x 2 = 14 tasks. The sixth text
    // lacks its closing brace, so it is malformed JSON rather than an unknown class.
    const std::vector<std::string> texts = {
        R"({"actionType":1,"class":"ActionTaskRelationshipSettings","version":2})",
        R"({"actionType":2,"class":"ActionTaskRelationshipSettings","version":2})",
        R"({"actionType":0,"class":"ActionTaskRelationshipSettings","version":2})",
        R"({"class":"ActionTaskLikeSettings","version":1})",
        R"({"class":"SomethingElse","version":1})",
        R"({"class":"ActionTaskRelationshipSettings","version":2)",
        "",
    };
    // The records vary on their own account: some leave out userName, photoCode or actionType, and
    // actionType is written as a string where present.
    const std::vector<std::string> records = {
        R"({"userName":"nina","photoCode":"","version":1})",
        R"({"userName":"","photoCode":"CodeA","version":1,"actionType":"2"})",
        R"({"userName":"olga","actionType":"1"})",
        R"({"photoCode":""})",
    };
    struct Stored
    {
        std::string text;
        int type;
        boost::uuids::uuid id;
    };
    std::vector<Stored> stored;
    for (const std::string& text : texts)
        for (const int type : {101, 102})
        {
            DatabaseActionTaskEntry task;
            task.accountId = *account_->identifier();
            task.type = type;
            task.state = TaskState::Paused;
            task.settings = text;
            // The task has to be stored before its records, since each of them refers to it by the
            // id returned here.
            task.id = database().updateActionTask(task, false);
            for (const std::string& record : records)
            {
                DatabaseActionEntry action;
                action.actionTaskId = task.id;
                action.json = record;
                database().updateAction(action);
            }
            stored.push_back({text, type, *task.id});
        }

    // The replaced form, action by action; its errors and trace lines
    // counted per text.
    std::map<boost::uuids::uuid, std::vector<std::string>> expected;
    // The key is the whole log line and the value is how often it must appear. A text that fails
    // at every read counts once per row: 2 tasks x 4 records = 8.
    std::map<std::string, std::size_t> unreadable;
    std::map<std::string, std::size_t> traced;
    // The lambda fills the maps by reference and they are read right afterwards, so onMainThread
    // must have finished it before returning.
    onMainThread(
        [&]
        {
            for (const Stored& task : stored)
                for (const DatabaseActionEntry& row : database().loadActionsForActionTask(task.id))
                {
                    // The line names no task, so equal records with equal status from different
                    // tasks add up under one key.
                    ++traced[(boost::format("Create action: %1%, status: %2%") % row.json % row.status)
                                 .str()];
                    // Declared outside the try so that it stays null when the read throws, which
                    // leads to the fallback by task type below.
                    boost::shared_ptr<ActionTaskSettings> settings;
                    try
                    {
                        settings = ActionTaskSettings::create(task.text);
                    }
                    catch (const std::exception& e)
                    {
                        ++unreadable["Can't read action settings: " + task.text + ", message: " + e.what()];
                    }
                    if (!settings)
                        settings = ActionTaskSettings::create(static_cast<InstagramActionType>(task.type));
                    const auto action = InstagramAction::create(core_, account_, row, settings);
                    // Actions that could not be made are left out of the expected list, so a null
                    // among the loaded ones shows up as an extra "none" and fails the comparison.
                    if (action)
                        expected[task.id].push_back(described(action));
                }
        });
    // With no unreadable text the error half of the log check below would pass without comparing
    // anything.
    ASSERT_FALSE(unreadable.empty());

    onMainThread([&] { core_->loadActions(OnLoadingProgress()); });
    const auto tasks = core_->actionTasks(account_);
    // The loop below visits loaded tasks only, so a task lost in loading would go unnoticed
    // without this count.
    ASSERT_EQ(stored.size(), tasks.size());
    for (const auto& task : tasks)
    {
        const auto impl = boost::dynamic_pointer_cast<ActionsTaskImpl>(task);
        ASSERT_TRUE(impl);
        // Tasks are matched by id, so the order in which they are loaded does not matter; the
        // order of actions within a task does.
        const boost::uuids::uuid id = *impl->toDatabaseEntry().id;
        std::vector<std::string> loaded;
        for (const auto& action : impl->actions())
            loaded.push_back(described(action));
        EXPECT_EQ(expected[id], loaded) << impl->toDatabaseEntry().settings;
    }
    // Errors are looked up at level 2 and trace lines at level 6.
    for (const auto& [level, wanted] : {std::make_pair(2, unreadable), std::make_pair(6, traced)})
    {
        const std::vector<std::string> written = logLines(level, "");
        // Counts must match exactly, so a line written once per task instead of once per action
        // fails. Lines that are not expected are ignored.
        for (const auto& [line, times] : wanted)
            EXPECT_EQ(times, static_cast<std::size_t>(std::count(written.begin(), written.end(), line)))
                << line;
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
