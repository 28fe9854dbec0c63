#pragma once

// Reads one post's comments for one account in batches of at most 20, into
// a future or into a callback. The reader behind the handle lives with the
// services, over one comments search stage; a post whose engine is gone hands
// out an idle one.

#include <future>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Comment;

class ReceiveComments
{
public:
    typedef std::vector<boost::shared_ptr<Comment>> Comments;
    // (the batch, whether it is the last one).
    typedef boost::function<void(const Comments&, bool)> Callback;

    class Impl
    {
    public:
        virtual ~Impl();
        virtual std::future<Comments> receive() = 0;
        virtual void receive(const Callback& callback) = 0;
        // Fulfils a waiting future with an empty list and lets the reading go.
        virtual void release() = 0;
    };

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

} // namespace instagramcommunity
} // namespace velquor
