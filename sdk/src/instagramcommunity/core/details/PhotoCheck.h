#pragma once

// Whether a post can be read for an account: only the newest check is
// answered, and checks are spaced from the last answer. The Core owns one,
// made on first use.

#include <chrono>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/core/Core.h>

namespace velquor
{
namespace instagramcommunity
{

class CheckPhotoWorker : public boost::enable_shared_from_this<CheckPhotoWorker>
{
public:
    class CheckImpl;

    explicit CheckPhotoWorker(const boost::shared_ptr<Core>& core) : core_(core) {}

    void check(const boost::shared_ptr<Account>& account, const std::string& code,
               const CheckPhotoCallback& callback, std::chrono::milliseconds spacing);
    // The check proper; answer is called once, inside a handler that logs
    // what it throws.
    void checkImpl(const boost::shared_ptr<Account>& account, const std::string& code,
                   const CheckPhotoCallback& answer);
    void answered();

private:
    boost::weak_ptr<Core> core_;
    std::mutex lock_;
    boost::shared_ptr<CheckImpl> current_;
    std::chrono::system_clock::time_point lastAnswer_ = std::chrono::system_clock::time_point::min();
};

} // namespace instagramcommunity
} // namespace velquor
