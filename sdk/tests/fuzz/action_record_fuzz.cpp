// Stored action records of any form, as the loading reads them back: the
// re-creation never throws and never crashes, and an action it does make
// writes a record that makes the same action again.

#include <velquor/instagramcommunity/DatabaseEntries.h>
#include <velquor/instagramcommunity/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/InstagramAction.h>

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
    // None, relationship settings of each verb, and settings of another kind.
    switch (choice % 4)
    {
    case 1:
    case 2:
    {
        const auto relationship = ActionTaskRelationshipSettings::create();
        relationship->actionType(choice % 4 == 1 ? RelationshipActionFollow : RelationshipActionUnfollow);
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
        return InstagramAction::create(boost::shared_ptr<Core>(), boost::shared_ptr<Account>(), entry,
                                       settings);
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
    const boost::shared_ptr<ActionTaskSettings> settings = settingsFor(data[0] >> 4);
    const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);

    const boost::shared_ptr<InstagramAction> action = recreate(type, json, settings);
    if (!action)
        return 0;
    const std::string written = action->serialize();
    const boost::shared_ptr<InstagramAction> again = recreate(type, written, settings);
    if (!again || again->type() != action->type() || again->serialize() != written)
        std::abort();
    return 0;
}
