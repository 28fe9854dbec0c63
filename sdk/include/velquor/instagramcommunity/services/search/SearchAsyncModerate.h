#pragma once

// The pacing stage: retries the stage below after its transient failures
// (an error that is not its last report), waiting the engine's moderate
// unit times min(n, 5) before the n-th retry in a row, at most 24 times;
// holds every answer it passes on back by a fixed pause (0: none); and ends
// the work of an account that is being removed with general error 4.

#include <chrono>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;

class SearchAsyncModerate : public boost::enable_shared_from_this<SearchAsyncModerate>, public SearchAsyncBase
{
public:
    static constexpr int kMaxRetries = 24;
    static constexpr int kMaxDelayFactor = 5;

    static boost::shared_ptr<SearchAsyncModerate> create(const boost::shared_ptr<WorkerServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         const boost::shared_ptr<SearchAsyncBase>& inner,
                                                         std::chrono::nanoseconds pause);
    // Cancels a pending wait.
    ~SearchAsyncModerate() override;

    // Retries made since the last answer passed on.
    int retries() const { return retries_; }

protected:
    SearchAsyncModerate(const boost::shared_ptr<WorkerServices>& core,
                        const boost::shared_ptr<Account>& account,
                        const boost::shared_ptr<SearchAsyncBase>& inner, std::chrono::nanoseconds pause);

    // These three go to the stage below; the retry count stays.
    void restartImpl() override;
    // False when no answer will come: no stage below, engine gone, or the
    // account is being removed (then answered at once, on this thread).
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void deliver(const Callback& callback, const boost::shared_ptr<SearchResult>& result,
                 const boost::system::error_code& error, bool finished);
    void arm(std::chrono::nanoseconds delay, const AsyncContext::Task& task);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    const boost::shared_ptr<SearchAsyncBase> inner_;
    const std::chrono::nanoseconds pause_;
    int retries_ = 0;
    AsyncTimerPtr timer_;
};

} // namespace instagramcommunity
} // namespace velquor
