#pragma once

// The like action: likes or unlikes one post for the account (type codes
// 1101 and 1102). Made by the like tasks, by the interact action, or
// re-created from its stored record.

#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>

namespace velquor
{
namespace instagramcommunity
{

namespace details
{
struct PostRun;
}

class ActionLike : public TargetedAction,
                   public inheritable_enable_shared_from_this<ActionLike>,
                   private boost::noncopyable
{
public:
    using inheritable_enable_shared_from_this<ActionLike>::shared_from_this;

    static constexpr int Version = 3;
    static const char* const VersionStr;

    // Empty for a missing post or LikeActionNone; the refusal is logged when
    // there is an engine.
    static boost::shared_ptr<ActionLike> create(const boost::shared_ptr<ActionServices>& core,
                                                const boost::shared_ptr<Account>& account,
                                                const boost::shared_ptr<Photo>& photo, LikeActionType action);
    // From a stored record: like or unlike comes from like task settings,
    // else from the record's "actionType"; a value there that is not a
    // decimal integer throws boost::bad_lexical_cast.
    static boost::shared_ptr<ActionLike> create(const boost::shared_ptr<ActionServices>& core,
                                                const boost::shared_ptr<Account>& account,
                                                const std::string& json,
                                                const boost::shared_ptr<ActionTaskSettings>& settings);
    static boost::shared_ptr<ActionTaskLikeSettings>
    checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings);

    ~ActionLike() override;

    LikeActionType action() const;
    // "liked" for a like, else "unliked".
    std::string actionName() const;

protected:
    ActionLike(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
               const boost::shared_ptr<Photo>& photo, LikeActionType action);

    boost::system::error_code checkImpl() override;
    void perfromImpl(const Callback& callback) override;
    std::string serializeImpl() const override;
    InstagramActionType typeImpl() const override;
    std::string descriptionImpl() const override;
    std::string briefImpl() const override;
    std::string typeIdImpl() const override;

private:
    // Runs the run's next step; every continuation comes back here.
    void process(const boost::shared_ptr<details::PostRun>& run);
    void finish(const boost::shared_ptr<details::PostRun>& run, const ActionResult& result);
    // The known liked state already is what the action wants.
    bool hasNoEffect(const boost::shared_ptr<Photo>& post) const;
    void recordSuccess(const boost::shared_ptr<details::PostRun>& run, const boost::shared_ptr<Photo>& post);

    const LikeActionType action_;
};

} // namespace instagramcommunity
} // namespace velquor
