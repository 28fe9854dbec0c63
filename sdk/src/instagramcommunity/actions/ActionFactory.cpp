#include <velquor/instagramcommunity/actions/ActionFactory.h>

#include <stdexcept>

#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>

namespace velquor
{
namespace instagramcommunity
{

namespace details
{
// The kinds that act on posts and on users' posts (ActionFactoryPosts.cpp).
void registerPostActionKinds(ActionFactory& factory);
} // namespace details

namespace
{

// Every kind that can be re-created from its stored record. Listed here, not
// left to static initialisers, so that the linker keeps each kind's code in a
// program that links the engine as a static library.
void registerActionKinds(ActionFactory& factory)
{
    RegisterClass<InstagramActionType::Follow, ActionFollow>::into(factory);
    RegisterClass<InstagramActionType::Unfollow, ActionFollow>::into(factory);
    details::registerPostActionKinds(factory);
}

} // namespace

ActionFactory::ActionFactory() = default;

ActionFactory& ActionFactory::get()
{
    static ActionFactory factory;
    static const bool registered = (registerActionKinds(factory), true);
    (void)registered;
    return factory;
}

void ActionFactory::registerClass(InstagramActionType type, const Creator& creator)
{
    if (!creators_.emplace(type, creator).second)
        throw std::runtime_error("ActionFactory: duplicate identifier");
}

boost::shared_ptr<InstagramAction>
ActionFactory::create(InstagramActionType type, const boost::shared_ptr<ActionServices>& core,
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

ActionFactory::Maker ActionFactory::setMaker(InstagramActionType type, const Maker& maker)
{
    std::lock_guard<std::mutex> lock(makersLock_);
    Maker& slot = makers_[type];
    Maker previous = slot;
    slot = maker;
    if (!slot)
        makers_.erase(type);
    return previous;
}

boost::shared_ptr<InstagramAction>
ActionFactory::make(InstagramActionType type, const boost::shared_ptr<ActionServices>& core,
                    const boost::shared_ptr<Account>& account, const ActionTarget& target,
                    const boost::shared_ptr<ActionTaskSettings>& settings) const
{
    Maker maker;
    {
        std::lock_guard<std::mutex> lock(makersLock_);
        const auto found = makers_.find(type);
        if (found != makers_.end())
            maker = found->second;
    }
    return maker ? maker(core, account, target, settings) : boost::shared_ptr<InstagramAction>();
}

} // namespace instagramcommunity
} // namespace velquor
