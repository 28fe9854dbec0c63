#pragma once

// The comment action: posts one comment, its text chosen by weight among
// the task's comment variants, under one post for the account (type code
// 2101). Made by the comment tasks, by the interact action, or re-created
// from its stored record.

#include <string>
#include <utility>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>

namespace velquor
{
namespace instagramcommunity
{

namespace details
{
struct PostRun;
}

class ActionComment : public TargetedAction,
                      public inheritable_enable_shared_from_this<ActionComment>,
                      private boost::noncopyable
{
public:
    using inheritable_enable_shared_from_this<ActionComment>::shared_from_this;

    static constexpr int Version = 3;
    static const char* const VersionStr;

    // The task settings read as comment settings; null for none or another kind.
    static boost::shared_ptr<ActionTaskCommentSettings>
    checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings);
    // Empty without post or comment settings; logged when there is an engine.
    static boost::shared_ptr<ActionComment> create(const boost::shared_ptr<ActionServices>& core,
                                                   const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<Photo>& photo,
                                                   const boost::shared_ptr<ActionTaskSettings>& settings);
    // From a stored record of version 1, 2 or 3; null (logged) when it
    // cannot be read.
    static boost::shared_ptr<InstagramAction> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& json,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);
    static boost::shared_ptr<InstagramAction> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& json);
    // The settings a record carries (null for version 3) and its post's
    // short code; std::runtime_error for a record that cannot be used.
    static std::pair<boost::shared_ptr<ActionTaskCommentSettings>, std::string>
    parseDatabaseJson(const std::string& json);

    ~ActionComment() override;

    // The first variant in quotes, and how many others.
    std::string commentsTextDescription() const;
    const boost::shared_ptr<ActionTaskCommentSettings>& settings() const;

protected:
    ActionComment(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
                  const boost::shared_ptr<Photo>& photo,
                  const boost::shared_ptr<ActionTaskCommentSettings>& settings);

    boost::system::error_code checkImpl() override;
    void perfromImpl(const Callback& callback) override;
    std::string serializeImpl() const override;
    InstagramActionType typeImpl() const override;
    std::string descriptionImpl() const override;
    std::string briefImpl() const override;
    std::string typeIdImpl() const override;

private:
    void process(const boost::shared_ptr<details::PostRun>& run);
    void finish(const boost::shared_ptr<details::PostRun>& run, const ActionResult& result);
    bool skipsCommented(const boost::shared_ptr<Photo>& post) const;
    // The text by weight, seeded with the second; empty when none can be chosen.
    std::string chooseText() const;
    void judgeReply(const boost::shared_ptr<details::PostRun>& run, const boost::shared_ptr<Photo>& post);

    const boost::shared_ptr<ActionTaskCommentSettings> settings_;
};

} // namespace instagramcommunity
} // namespace velquor
