#pragma once

// The worker that publishes one photo on Instagram's web endpoints: the
// start page for fresh cookies, the upload of the prepared JPEG bytes as
// they are, and the configure request that makes them a feed post or a
// story. Its steps run one at a time (a stackless coroutine resumed by each
// reply); it has no time-out and no retry of its own.

#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/format/format_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/PostWorker.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class Place;

class PostWorkerImpl : public PostWorker, public boost::enable_shared_from_this<PostWorkerImpl>
{
public:
    // One user tag as the configure request writes it: the position as a
    // fraction of the photo's width and height.
    struct InternalTagUser
    {
        double x = 0;
        double y = 0;
        std::string userId;
    };

    // The conversation of one publication; only the pending step holds it.
    struct CoroContext;

    PostWorkerImpl(const PostWorkerServices& services, const boost::shared_ptr<Account>& account);
    ~PostWorkerImpl() override;

    void MakePublication(const boost::shared_ptr<PublicationImpl>& publication,
                         const boost::shared_ptr<PostImpl>& post, const Callback& callback) override;

    // One step of the conversation; every pending callback holds the worker.
    void PerformPosting(const boost::shared_ptr<CoroContext>& context,
                        const boost::shared_ptr<PublicationImpl>& publication,
                        const boost::shared_ptr<PostImpl>& post, const Callback& callback);

    // True when the site refused the step for a token renewed meanwhile and
    // it has not been sent again yet: the context then holds the new token
    // (and, for the upload, the photo read again).
    bool sendAgain(CoroContext& context, const boost::shared_ptr<PublicationImpl>& publication);

    // The configure form: upload_id, caption, then geotag_enable and
    // location for a place, then usertags for a non-empty list. Numbers are
    // written in the classic locale whatever the process's locale is.
    static std::string FillConfigureRequestContent(const std::string& uploadId, const std::string& caption,
                                                   const boost::shared_ptr<Place>& place,
                                                   const std::vector<InternalTagUser>& tagUsers);
    // "(category = <name>; value = <n>; message = <text>)".
    static std::string internalFormatErrorCode(const boost::system::error_code& code);

private:
    void log(LogLevel level, const std::string& text) const;
    void log(LogLevel level, const boost::format& text) const;
    // "(account->internalId() = …; post databaseId = …; publication serial
    // number = …)" for the log lines about one publication.
    std::string publicationLabel(const boost::shared_ptr<Account>& account,
                                 const boost::shared_ptr<PublicationImpl>& publication,
                                 const boost::shared_ptr<PostImpl>& post) const;

    const PostWorkerServices services_;
    const boost::weak_ptr<Account> account_;
};

} // namespace instagramcommunity
} // namespace velquor
