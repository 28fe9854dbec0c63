/*
 * Fills the action factory for the kinds that act on posts and on users' posts. Each kind gets two
 * entries that are used apart: a registered class, which rebuilds an action from its stored
 * record, and a maker, which ActionFactory::make calls with the target of a search result. The
 * makers pick the fields of the target that their action needs and pass them to that action's
 * create.
 */
#include <velquor/instagramcommunity/actions/ActionFactory.h>

#include <velquor/instagramcommunity/actions/ActionClassificateUser.h>
#include <velquor/instagramcommunity/actions/ActionComment.h>
#include <velquor/instagramcommunity/actions/ActionInteractUser.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/actions/ActionRemoveComment.h>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// Runs while ActionFactory::get initialises its static flag, so it has to work on the factory it
// is given: calling get() from here would re-enter that initialisation.
void registerPostActionKinds(ActionFactory& factory)
{
    RegisterClass<InstagramActionType::Like, ActionLike>::into(factory);
    RegisterClass<InstagramActionType::Unlike, ActionLike>::into(factory);
    RegisterClass<InstagramActionType::Comment, ActionComment>::into(factory);
    RegisterClass<InstagramActionType::RemoveComment, ActionRemoveComment>::into(factory);
    RegisterClass<InstagramActionType::ClassificateUser, ActionClassificateUser>::into(factory);
    RegisterClass<InstagramActionType::InteractByLike, ActionInteractUser>::into(factory);
    RegisterClass<InstagramActionType::InteractByComment, ActionInteractUser>::into(factory);

    // What an action task makes of a search result for each kind.
    typedef boost::shared_ptr<InstagramAction> Made;
    typedef boost::shared_ptr<ActionServices> CorePtr;
    typedef boost::shared_ptr<Account> AccountPtr;
    typedef boost::shared_ptr<ActionTaskSettings> SettingsPtr;
    // The inner lambda holds the like code by value, as it is stored in the factory and outlives
    // this call.
    const auto like = [](LikeActionType action)
    {
        return [action](const CorePtr& core, const AccountPtr& account, const ActionTarget& target,
                        const SettingsPtr&) -> Made
        { return ActionLike::create(core, account, target.photo, action); };
    };
    factory.setMaker(InstagramActionType::Like, like(LikeActionLike));
    factory.setMaker(InstagramActionType::Unlike, like(LikeActionUnlike));
    factory.setMaker(InstagramActionType::Comment,
                     [](const CorePtr& core, const AccountPtr& account, const ActionTarget& target,
                        const SettingsPtr& settings) -> Made
                     { return ActionComment::create(core, account, target.photo, settings); });
    factory.setMaker(InstagramActionType::RemoveComment,
                     [](const CorePtr& core, const AccountPtr& account, const ActionTarget& target,
                        const SettingsPtr&) -> Made
                     { return ActionRemoveComment::create(core, account, target.photo, target.comment); });
    // A user wins over a photo when the target has both. The branches call different overloads, so
    // one conditional expression could not replace them.
    const auto interact = [](const CorePtr& core, const AccountPtr& account, const ActionTarget& target,
                             const SettingsPtr& settings) -> Made
    {
        if (target.user)
            return ActionInteractUser::create(core, account, target.user, settings);
        return ActionInteractUser::create(core, account, target.photo, settings);
    };
    // The maker is not told which of the two kinds it runs for; a difference between them has to
    // come in with the arguments, such as the settings.
    factory.setMaker(InstagramActionType::InteractByLike, interact);
    factory.setMaker(InstagramActionType::InteractByComment, interact);
    factory.setMaker(InstagramActionType::ClassificateUser,
                     [](const CorePtr& core, const AccountPtr& account, const ActionTarget& target,
                        const SettingsPtr&) -> Made
                     {
                         // Same preference as in interact: the photo counts when there is no user.
                         if (target.user)
                             return ActionClassificateUser::create(core, account, target.user, 1);
                         return ActionClassificateUser::create(core, account, target.photo, 1);
                     });
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
