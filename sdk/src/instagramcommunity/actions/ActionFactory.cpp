#include <velquor/instagramcommunity/ActionFactory.h>

#include <stdexcept>

#include <velquor/instagramcommunity/ActionFollow.h>
#include <velquor/instagramcommunity/InstagramAction.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Every kind that can be re-created from its stored record. Listed here, not
// left to static initialisers, so that the linker keeps each kind's code in a
// program that links the engine as a static library.
void registerActionKinds(ActionFactory& factory)
{
    RegisterClass<InstagramActionType::Follow, ActionFollow>::into(factory);
    RegisterClass<InstagramActionType::Unfollow, ActionFollow>::into(factory);
}

} // namespace

ActionFactory::ActionFactory() = default;

ActionFactory& ActionFactory::get()
{
    static ActionFactory factory = []
    {
        ActionFactory made;
        registerActionKinds(made);
        return made;
    }();
    return factory;
}

void ActionFactory::registerClass(InstagramActionType type, const Creator& creator)
{
    if (!creators_.emplace(type, creator).second)
        throw std::runtime_error("ActionFactory: duplicate identifier");
}

boost::shared_ptr<InstagramAction>
ActionFactory::create(InstagramActionType type, const boost::shared_ptr<Core>& core,
                      const boost::shared_ptr<Account>& account, const std::string& json,
                      const boost::shared_ptr<ActionTaskSettings>& settings) const
{
    const auto found = creators_.find(type);
    if (found == creators_.end())
        return boost::shared_ptr<InstagramAction>();
    return found->second(core, account, json, settings);
}

bool ActionFactory::has(InstagramActionType type) const
{
    return creators_.count(type) != 0;
}

} // namespace instagramcommunity
} // namespace velquor
