#pragma once

// The relationship action: follow, unfollow, block or unblock one Instagram
// user, given directly or as the owner of a post. Made by the action tasks or
// re-created from its stored record (type codes 101 and 102).

#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionFollow : public TargetedAction,
                     public inheritable_enable_shared_from_this<ActionFollow>,
                     private boost::noncopyable
{
public:
    using inheritable_enable_shared_from_this<ActionFollow>::shared_from_this;

    // Written into the stored record.
    static constexpr int Version = 3;

    // Empty for a missing target or a code outside 0 to 4; the refusal is
    // logged when there is an engine.
    static boost::shared_ptr<ActionFollow> create(const boost::shared_ptr<ActionServices>& core,
                                                  const boost::shared_ptr<Account>& account,
                                                  const boost::shared_ptr<User>& user,
                                                  RelationshipActionType action);
    static boost::shared_ptr<ActionFollow> create(const boost::shared_ptr<ActionServices>& core,
                                                  const boost::shared_ptr<Account>& account,
                                                  const boost::shared_ptr<Photo>& photo,
                                                  RelationshipActionType action);
    // From a stored record: the code comes from relationship task settings,
    // else from the record's "actionType". A non-numeric "actionType" throws
    // boost::bad_lexical_cast.
    static boost::shared_ptr<ActionFollow> create(const boost::shared_ptr<ActionServices>& core,
                                                  const boost::shared_ptr<Account>& account,
                                                  const std::string& json,
                                                  const boost::shared_ptr<ActionTaskSettings>& settings);
    // The settings read as relationship settings; empty for none or another kind.
    static boost::shared_ptr<ActionTaskRelationshipSettings>
    checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings);

    // A follow fails before any request once the account follows this many.
    static constexpr int MaxFollowsCount = 7500;

    ~ActionFollow() override;

    RelationshipActionType action() const;
    // "action.follow", "action.unfollow", "action.block", "action.unblock".
    std::string typeIdEx() const;

protected:
    ActionFollow(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
                 const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo,
                 RelationshipActionType action);

    boost::system::error_code checkImpl() override;
    void perfromImpl(const Callback& callback) override;
    std::string serializeImpl() const override;
    InstagramActionType typeImpl() const override;
    std::string descriptionImpl() const override;
    std::string briefImpl() const override;
    std::string typeIdImpl() const override;

private:
    struct Run;
    typedef boost::function<void(const ActionResult&)> Report;

    void perfromMain(const Report& report);
    // Runs the run's next stage; every continuation comes back here.
    void process(const boost::shared_ptr<Run>& run);
    void finish(const boost::shared_ptr<Run>& run, LogLevel level, const std::string& text,
                ActionResultStatus status, bool withUser, const boost::system::error_code& error);
    // The unfollow-list and black-list tests of a follow; true when it ended the run.
    bool listed(const boost::shared_ptr<Run>& run);
    void judgeReply(const boost::shared_ptr<Run>& run);
    void recordSuccess(const boost::shared_ptr<Run>& run);

    const RelationshipActionType action_;
};

} // namespace instagramcommunity
} // namespace velquor
