/*
 * Passes start, pause and resume straight to a shared Impl.
 */
#include <velquor/instagramcommunity/records/UserPosts.h>

namespace velquor
{
namespace instagramcommunity
{

UserPosts::Impl::~Impl() = default;

UserPosts::UserPosts(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

UserPosts::~UserPosts()
{
    // Impl is shared and can outlive this object, so destruction stops it explicitly.
    impl_->stop();
}

void UserPosts::start(const Callback& callback)
{
    impl_->start(callback);
}

void UserPosts::pause()
{
    impl_->pause();
}

void UserPosts::resume()
{
    impl_->resume();
}

} // namespace instagramcommunity
} // namespace velquor
