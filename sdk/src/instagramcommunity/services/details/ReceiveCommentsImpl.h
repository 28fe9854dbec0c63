#pragma once

// The reader behind ReceiveComments: one comments search stage, asked batch
// after batch. The owner's thread asks; the stage reports on the engine main
// thread.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/records/ReceiveComments.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class ParseCommentsAsync;
class Photo;
class SearchResult;

class ReceiveCommentsImpl : public ReceiveComments::Impl,
                            public boost::enable_shared_from_this<ReceiveCommentsImpl>
{
public:
    typedef ReceiveComments::Comments Comments;
    typedef ReceiveComments::Callback Callback;

    static const std::size_t kBatch = 20;

    // A handle over a reader of the post of that code.
    static boost::shared_ptr<ReceiveComments> create(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& code);
    // An empty photo gives a reader of the empty code.
    static boost::shared_ptr<ReceiveComments> create(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<Photo>& photo);

    ReceiveCommentsImpl(const boost::shared_ptr<WorkerServices>& core,
                        const boost::shared_ptr<Account>& account, const std::string& code);
    ~ReceiveCommentsImpl() override;

    std::future<Comments> receive() override;
    void receive(const Callback& callback) override;
    // Fulfils a waiting future with an empty list and drops the stage.
    void release() override;

private:
    typedef boost::function<void(const Comments&, bool)> Delivery;

    void makeStage(const boost::shared_ptr<WorkerServices>& core);
    boost::shared_ptr<ParseCommentsAsync> stage() const;
    void dropStage();
    void step(const Delivery& delivery);
    void handle(const boost::shared_ptr<SearchResult>& result, bool final, const Delivery& delivery);
    void fulfil(const Comments& comments);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::shared_ptr<Account> account_;
    const std::string code_;
    // Guards the stage and the promise, which the owner's thread touches
    // while the stage reports on the engine main thread.
    mutable std::mutex mutex_;
    boost::shared_ptr<ParseCommentsAsync> stage_;
    // Touched only where the stage reports.
    Comments batch_;
    std::unique_ptr<std::promise<Comments>> promise_;
    bool promiseSet_ = false;
    std::atomic<bool> finished_{false};
};

} // namespace instagramcommunity
} // namespace velquor
