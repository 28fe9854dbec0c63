#pragma once

// One action of an action task on a user or a post. The kinds (follow, like,
// comment and their reverses) derive from it; a stored action comes back
// through create.

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/DatabaseEntries.h>
#include <velquor/instagramcommunity/DatabaseStorable.h>
#include <velquor/instagramcommunity/InstagramActionType.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class ActionTaskSettings;
class Core;
class Photo;
class User;

class InstagramAction : public DatabaseStorable
{
public:
    // Re-creates a stored action by the row's task type; null when no kind
    // can make it (a row without type, a type with no kind).
    static boost::shared_ptr<InstagramAction> create(const boost::shared_ptr<Core>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const DatabaseActionEntry& entry,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);

    ~InstagramAction() override;

    void setPhoto(const boost::shared_ptr<Photo>& photo);
    void setUser(const boost::shared_ptr<User>& user);
    const boost::shared_ptr<Photo>& photo() const;
    const boost::shared_ptr<User>& user() const;

protected:
    InstagramAction();

private:
    boost::shared_ptr<Photo> photo_;
    boost::shared_ptr<User> user_;
};

} // namespace instagramcommunity
} // namespace velquor
