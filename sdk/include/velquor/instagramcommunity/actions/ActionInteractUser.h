#pragma once

// The interact action: likes (type code 1201) or comments (2201) the latest
// posts of one user, given directly or as the owner of a post, one post at a
// time through like and comment actions of its own, with the engine's
// standard pause between two posts that were acted on.

#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class SearchAsyncBase;

class ActionInteractUser : public TargetedAction,
                           public inheritable_enable_shared_from_this<ActionInteractUser>,
                           private boost::noncopyable
{
public:
    using inheritable_enable_shared_from_this<ActionInteractUser>::shared_from_this;

    static constexpr int Version = 3;
    static const char* const VersionStr;

    // The task settings read as interact settings; null for none or another kind.
    static boost::shared_ptr<ActionTaskInteractUserSettings>
    checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings);
    // Empty without interact settings; logged when there is an engine.
    static boost::shared_ptr<ActionInteractUser>
    create(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<User>& user, const boost::shared_ptr<ActionTaskSettings>& settings);
    static boost::shared_ptr<ActionInteractUser>
    create(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<Photo>& photo, const boost::shared_ptr<ActionTaskSettings>& settings);
    // From a stored record of version 1, 2 or 3; null (logged) when it
    // cannot be read.
    static boost::shared_ptr<InstagramAction> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& json,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);

    ~ActionInteractUser() override;

    const boost::shared_ptr<ActionTaskInteractUserSettings>& settings() const;

protected:
    ActionInteractUser(const boost::shared_ptr<ActionServices>& core,
                       const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user,
                       const boost::shared_ptr<Photo>& photo,
                       const boost::shared_ptr<ActionTaskInteractUserSettings>& settings);

    boost::system::error_code checkImpl() override;
    void perfromImpl(const Callback& callback) override;
    std::string serializeImpl() const override;
    InstagramActionType typeImpl() const override;
    std::string descriptionImpl() const override;
    std::string briefImpl() const override;
    std::string typeIdImpl() const override;

private:
    struct Run;

    void findPosts(const boost::shared_ptr<Run>& run);
    void afterUserRefresh(const boost::shared_ptr<Run>& run);
    void searchNext(const boost::shared_ptr<Run>& run);
    void handlePosts(const boost::shared_ptr<Run>& run);
    void onSubReport(const boost::shared_ptr<Run>& run, const boost::shared_ptr<InstagramAction>& acting,
                     const ActionResult& result);
    int wanted() const;

    const boost::shared_ptr<ActionTaskInteractUserSettings> settings_;
    // The state of the current run; one run at a time.
    boost::shared_ptr<SearchAsyncBase> search_;
    boost::shared_ptr<InstagramAction> current_;
    AsyncTimerPtr pause_;
    int index_ = 0;
    int count_ = 0;
    boost::optional<std::vector<boost::shared_ptr<Photo>>> posts_;
};

} // namespace instagramcommunity
} // namespace velquor
