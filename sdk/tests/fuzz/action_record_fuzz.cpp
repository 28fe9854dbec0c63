// Stored action records of any form, as the loading reads them back: the
// re-creation never throws and never crashes, and an action it does make
// writes a record that makes the same action again (with the settings the
// action holds, for the kinds whose records leave them to the task).

#include <velquor/instagramcommunity/actions/ActionComment.h>
#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/ActionInteractUser.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velquor::instagramcommunity;

namespace
{

// Every code a task may carry, and some no kind serves.
const int kTypes[] = {0, 101, 102, 103, 104, 1101, 1102, 1201, 2101, 2102, 2201, 3201, -1};

boost::shared_ptr<ActionTaskSettings> settingsFor(std::uint8_t choice)
{
    // None, relationship settings of each verb, and settings of other kinds.
    switch (choice % 7)
    {
    case 4:
    {
        const auto comments = ActionTaskCommentSettings::create();
        comments->add(ActionTaskCommentSettings::Comment{"nice", 3});
        return comments;
    }
    case 5:
    case 6:
    {
        const auto interact = ActionTaskInteractUserSettings::create();
        interact->actionType(choice % 7 == 5 ? InteractActionLike : InteractActionComment);
        interact->commentSettings(ActionTaskCommentSettings::create());
        return interact;
    }
    case 1:
    case 2:
    {
        const auto relationship = ActionTaskRelationshipSettings::create();
        relationship->actionType(choice % 7 == 1 ? RelationshipActionFollow : RelationshipActionUnfollow);
        return relationship;
    }
    case 3:
        return ActionTaskLikeSettings::create();
    default:
        return boost::shared_ptr<ActionTaskSettings>();
    }
}

boost::shared_ptr<InstagramAction> recreate(int type, const std::string& json,
                                            const boost::shared_ptr<ActionTaskSettings>& settings)
{
    DatabaseActionEntry entry;
    entry.json = json;
    entry.actionTaskType = type;
    try
    {
        return InstagramAction::create(boost::shared_ptr<ActionServices>(), boost::shared_ptr<Account>(),
                                       entry, settings);
    }
    catch (...)
    {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const boost::shared_ptr<ActionTaskSettings> settings = settingsFor(data[0] / 13);
    const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);

    const boost::shared_ptr<InstagramAction> action = recreate(type, json, settings);
    if (!action)
        return 0;
    const std::string written = action->serialize();
    boost::shared_ptr<ActionTaskSettings> held = settings;
    if (const auto comment = boost::dynamic_pointer_cast<ActionComment>(action))
        held = comment->settings();
    if (const auto interact = boost::dynamic_pointer_cast<ActionInteractUser>(action))
        held = interact->settings();
    // A verb read from the record's "actionType" is not written back: the
    // task's settings carry it.
    if (const auto like = boost::dynamic_pointer_cast<ActionLike>(action))
    {
        const auto verb = ActionTaskLikeSettings::create();
        verb->actionType(like->action());
        held = verb;
    }
    if (const auto follow = boost::dynamic_pointer_cast<ActionFollow>(action))
    {
        const auto verb = ActionTaskRelationshipSettings::create();
        verb->actionType(follow->action());
        held = verb;
    }
    const boost::shared_ptr<InstagramAction> again = recreate(type, written, held);
    if (!again || again->type() != action->type() || again->serialize() != written)
        std::abort();
    return 0;
}
