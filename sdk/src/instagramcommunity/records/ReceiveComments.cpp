/*
 * Hands a request for comments to a shared Impl, either as a future or through a callback, and
 * releases that Impl on destruction.
 */
#include <velquor/instagramcommunity/records/ReceiveComments.h>

#include <stdexcept>

namespace velquor
{
namespace instagramcommunity
{

ReceiveComments::Impl::~Impl() = default;

ReceiveComments::ReceiveComments(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

ReceiveComments::~ReceiveComments()
{
    // An empty impl_ is allowed here, while both receive() calls throw on it through impl().
    if (impl_)
        impl_->release();
}

const ReceiveComments::Impl& ReceiveComments::impl() const
{
    if (!impl_)
        throw std::runtime_error("ReceiveComments: invalid state");
    return *impl_;
}

std::future<ReceiveComments::Comments> ReceiveComments::receive()
{
    impl();
    return impl_->receive();
}

void ReceiveComments::receive(const Callback& callback)
{
    impl();
    impl_->receive(callback);
}

} // namespace instagramcommunity
} // namespace velquor
