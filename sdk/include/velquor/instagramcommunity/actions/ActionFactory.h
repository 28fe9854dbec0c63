#pragma once

// The creators that re-create stored actions by their type code. The kinds
// are put in explicitly the first time the factory is asked for, so a program
// that links the engine as a static library still finds every kind.

#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/InstagramActionType.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class ActionTaskSettings;
class Comment;
class ActionServices;
class InstagramAction;
class Photo;
class User;

// What an action task makes a new action for: a user or a post (with the
// comment to remove, for that kind). Either may be empty.
struct ActionTarget
{
    boost::shared_ptr<User> user;
    boost::shared_ptr<Photo> photo;
    boost::shared_ptr<Comment> comment;
};

class ActionFactory
{
public:
    typedef boost::function<boost::shared_ptr<InstagramAction>(
        const boost::shared_ptr<ActionServices>&, const boost::shared_ptr<Account>&, const std::string&,
        const boost::shared_ptr<ActionTaskSettings>&)>
        Creator;
    // Makes a new action of one type for a target; empty when the target
    // does not fit.
    typedef boost::function<boost::shared_ptr<InstagramAction>(
        const boost::shared_ptr<ActionServices>&, const boost::shared_ptr<Account>&, const ActionTarget&,
        const boost::shared_ptr<ActionTaskSettings>&)>
        Maker;

    // The one factory of the process, holding every registered kind.
    static ActionFactory& get();

    // Throws std::runtime_error "ActionFactory: duplicate identifier" for a
    // code that has a creator already; the first one stays.
    void registerClass(InstagramActionType type, const Creator& creator);
    // Null for a code without creator, else what the creator gives.
    boost::shared_ptr<InstagramAction> create(InstagramActionType type,
                                              const boost::shared_ptr<ActionServices>& core,
                                              const boost::shared_ptr<Account>& account,
                                              const std::string& json,
                                              const boost::shared_ptr<ActionTaskSettings>& settings) const;
    bool has(InstagramActionType type) const;

    // The maker the action tasks use for new actions of a type; returns the
    // one it replaces (empty when none), so that a caller can put it back.
    Maker setMaker(InstagramActionType type, const Maker& maker);
    // Empty for a type without maker, else what the maker gives.
    boost::shared_ptr<InstagramAction> make(InstagramActionType type,
                                            const boost::shared_ptr<ActionServices>& core,
                                            const boost::shared_ptr<Account>& account,
                                            const ActionTarget& target,
                                            const boost::shared_ptr<ActionTaskSettings>& settings) const;

private:
    ActionFactory();

    struct Hash
    {
        std::size_t operator()(InstagramActionType type) const { return static_cast<std::size_t>(type); }
    };
    std::unordered_map<InstagramActionType, Creator, Hash> creators_;
    mutable std::mutex makersLock_;
    std::unordered_map<InstagramActionType, Maker, Hash> makers_;
};

// Puts the kind's static create into the factory under one code.
template <InstagramActionType Code, class Kind> struct RegisterClass
{
    static void into(ActionFactory& factory)
    {
        factory.registerClass(
            Code,
            [](const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
               const std::string& json,
               const boost::shared_ptr<ActionTaskSettings>& settings) -> boost::shared_ptr<InstagramAction>
            { return Kind::create(core, account, json, settings); });
    }
};

} // namespace instagramcommunity
} // namespace velquor
