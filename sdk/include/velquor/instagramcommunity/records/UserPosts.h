#pragma once

// One user's posts as one account sees them, kept up to date: a start first
// reports the posts stored by earlier runs, then fetches the user's posts
// from the site, reports new, seen-again and vanished ones, and fetches the
// whole list again at the engine's posts interval. The list is stored, one
// set per account. The loader behind the handle lives with the services; a
// user whose engine is gone hands out an idle one.

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Photo;

class UserPosts : private boost::noncopyable
{
public:
    enum Action
    {
        // A stored post, reported once at start.
        FromStorage = 0,
        // Not in the list before this fetch.
        Added = 1,
        // In the list already, seen again.
        Updated = 2,
        // In the list, but the last complete fetch did not return it.
        Removed = 3,
    };

    // Called on the engine main thread for FromStorage and Removed, on the
    // fetching stage's thread for the others; a user interface hands it on
    // to its own thread.
    typedef boost::function<void(const boost::shared_ptr<Photo>&, Action)> Callback;

    class Impl : private boost::noncopyable, public boost::enable_shared_from_this<Impl>
    {
    public:
        virtual void start(const Callback& callback) = 0;
        virtual void pause() = 0;
        virtual void resume() = 0;
        virtual void stop() = 0;
        virtual ~Impl();
    };

    explicit UserPosts(const boost::shared_ptr<Impl>& impl);
    // Stops the loader; a pending step may keep its implementation a while.
    ~UserPosts();

    // Once: std::runtime_error "Already started" while started.
    void start(const Callback& callback);
    // The next fetched result waits until resume().
    void pause();
    void resume();

private:
    const boost::shared_ptr<Impl> impl_;
};

} // namespace instagramcommunity
} // namespace velquor
