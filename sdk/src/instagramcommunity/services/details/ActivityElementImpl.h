#pragma once

// An activity feed entry over a copy of the reply's description.

#include <boost/optional/optional.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/services/ReceiveActivityFeed.h>

namespace velquor
{
namespace instagramcommunity
{

// Immutable once made; readable from any thread.
class ActivityElementImpl : public ActivityElement
{
public:
    ActivityElementImpl(const boost::shared_ptr<WorkerServices>& core,
                        const boost::shared_ptr<Account>& account,
                        const instagram::ActivityElementDescription& description);

    std::string id() const override;
    std::uint32_t type() const override;
    // Refreshes a user the account's cache already holds.
    boost::shared_ptr<User> user() const override;
    boost::shared_ptr<Comment> comment() const override;
    boost::shared_ptr<Photo> photo() const override;
    std::int64_t timestamp() const override;

private:
    boost::weak_ptr<WorkerServices> core_;
    boost::weak_ptr<Account> account_;
    std::string id_;
    double time_ = 0;
    std::uint32_t type_ = 0;
    // The reply's "__typename"; kept, not offered.
    std::string typeName_;
    boost::optional<instagram::UserDescription> user_;
    boost::optional<instagram::InstagramElementDescription> media_;
    boost::optional<instagram::CommentDescription> comment_;
};

} // namespace instagramcommunity
} // namespace velquor
