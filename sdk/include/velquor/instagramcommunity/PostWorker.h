#pragma once

// Publishes one publication of a scheduled post. The scheduler makes a fresh
// worker for every try and calls MakePublication once; the worker only reads
// the records.

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;
class PostImpl;
class PublicationImpl;

// What one try came to; zero codes mean success. The worker stores none of
// it: the scheduler writes the post's state.
struct PublicationOutcome
{
    boost::system::error_code internal;
    boost::system::error_code instagram;
    // The feed post's address once published; empty otherwise.
    std::string link;
};

class PostWorker
{
public:
    typedef boost::function<void(const boost::shared_ptr<PublicationImpl>&, const PublicationOutcome&)>
        Callback;

    // The worker holds both weakly.
    static boost::shared_ptr<PostWorker> Create(const boost::shared_ptr<Core>& core,
                                                const boost::shared_ptr<Account>& account);

    // Returns at once; the callback runs once, later, on the engine main
    // thread, or at once when the photo fails its checks.
    virtual void MakePublication(const boost::shared_ptr<PublicationImpl>& publication,
                                 const boost::shared_ptr<PostImpl>& post, const Callback& callback) = 0;
    virtual ~PostWorker() = default;
};

} // namespace instagramcommunity
} // namespace velquor
