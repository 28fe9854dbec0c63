#pragma once

// Reads one post's comments for one account in batches of at most 20, into
// a future or into a callback, over one comments search stage.

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Comment;
class EngineServices;
class ParseCommentsAsync;
class Photo;
class SearchResult;

class ReceiveComments
{
public:
    typedef std::vector<boost::shared_ptr<Comment>> Comments;
    // (the batch, whether it is the last one).
    typedef boost::function<void(const Comments&, bool)> Callback;

    class Impl;

    static boost::shared_ptr<ReceiveComments> create(const boost::shared_ptr<EngineServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& code);
    // An empty photo gives a reader of the empty code.
    static boost::shared_ptr<ReceiveComments> create(const boost::shared_ptr<EngineServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<Photo>& photo);

    explicit ReceiveComments(const boost::shared_ptr<Impl>& impl);
    // A future still waiting gets an empty list, never a broken promise.
    ~ReceiveComments();
    ReceiveComments(const ReceiveComments&) = delete;
    ReceiveComments& operator=(const ReceiveComments&) = delete;

    // One batch per reader: a second call throws std::runtime_error "Invalid
    // call". Do not wait on the engine main thread: the delivery needs it.
    std::future<Comments> receive();
    // The next batch; after the last one the next call reads from the first
    // page again.
    void receive(const Callback& callback);

private:
    const Impl& impl() const;

    boost::shared_ptr<Impl> impl_;
};

class ReceiveComments::Impl : public boost::enable_shared_from_this<ReceiveComments::Impl>
{
public:
    static const std::size_t kBatch = 20;

    Impl(const boost::shared_ptr<EngineServices>& core, const boost::shared_ptr<Account>& account,
         const std::string& code);
    ~Impl();

    std::future<Comments> receive();
    void receiveImpl(const Callback& callback);
    // Fulfils a waiting future with an empty list and drops the stage.
    void release();

private:
    typedef boost::function<void(const Comments&, bool)> Delivery;

    void makeStage(const boost::shared_ptr<EngineServices>& core);
    boost::shared_ptr<ParseCommentsAsync> stage() const;
    void dropStage();
    void step(const Delivery& delivery);
    void handle(const boost::shared_ptr<SearchResult>& result, bool final, const Delivery& delivery);
    void fulfil(const Comments& comments);

    const boost::weak_ptr<EngineServices> core_;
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
