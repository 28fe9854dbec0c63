/*
 * Refreshes a user record from its profile page: fetches the page, parses it, applies the result
 * and, if asked, downloads the profile picture. The work runs as a resumable state machine:
 * process() does one step, stores the next position in a shared CoroContext and hands a
 * continuation to the HTTP performer or the executor, which enters process() again. The
 * refreshData overloads funnel into the one that wraps the callback and starts the machine. The
 * context carries replies, parsed data and a parse failure between steps, while the record's own
 * fields change only once parsing has succeeded.
 */
#include "records/details/UserImpl.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/ZqFOpen.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/RecordServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{

// Gives an empty string for an invalid name. For the name "anna" the result is the site root
// followed by "anna/?__a=1" when userPage is 0, and by "anna/" otherwise. The root is joined
// without a separator.
std::string UserImpl::profilePageUrl(const RefreshSettings& settings) const
{
    const std::string name = userName();
    if (!isValidUserName(name))
        return std::string();
    return siteOf(services_.lock()).root + name + "/" + (settings.userPage == 0 ? "?__a=1" : "");
}

// Fills user and posts from the user object embedded in the page and throws std::runtime_error
// when it is absent or unreadable.
void UserImpl::parseProfilePage(const std::string& content, instagram::UserDescription& user,
                                std::vector<instagram::InstagramElementDescription>& posts,
                                std::string* found)
{
    const std::string json =
        instagram::extractNestedJsonAfterRegex(content, {"\"graphql\"\\s*:", "\"user\"\\s*:"});
    // Handed out before either throw, so that the caller can log the text that failed to parse.
    if (found)
        *found = json;
    if (json.empty())
        throw std::runtime_error("no user object in the page");
    if (!instagram::parseUserJson(json, user, posts))
        throw std::runtime_error("unreadable user object");
}

// Takes parsed page data into the record. The follow flag is settled first, even for a description
// without a user name, which changes nothing else.
void UserImpl::applyProfile(const instagram::UserDescription& user,
                            const std::vector<instagram::InstagramElementDescription>& posts)
{
    // An account that no longer follows the user did not follow it through
    // this program either.
    if (user.followedByMe && !*user.followedByMe && followedThroughTandrel().value_or(false))
        setFollowedThroughTandrel(false);
    if (user.userName.empty())
        return;
    update(user);
    const boost::shared_ptr<RecordServices> services = services_.lock();
    std::vector<boost::shared_ptr<Photo>> made;
    for (const instagram::InstagramElementDescription& post : posts)
    {
        // With false, a live record for the same post is reused and keeps its own description
        // instead of taking the one from this list.
        const PhotoImpl::Ptr record = PhotoImpl::create(services, account(), post, false);
        // The list holds the post; the post must not hold the list's user.
        record->setListedBy(shared_from_this());
        made.push_back(Photo::create(record));
    }
    // An empty list leaves the earlier posts in place. The records are built before the lock is
    // taken, so it covers only the assignment.
    if (!made.empty())
    {
        std::lock_guard<std::mutex> guard(lock_);
        availablePosts_ = made;
    }
    setLastPostTime(posts);
    classificate(posts);
    setFullyInitialized();
}

boost::optional<http::HttpSimpleRequest> UserImpl::profilePictureRequest(const std::string& url)
{
    // The comparison is case-sensitive, and an empty or shorter string also fails it, so those
    // give no request.
    if (url.compare(0, 8, "https://") != 0)
        return boost::none;
    http::HttpSimpleRequest request = instagram::prepareSimpleGetPageRequest(url, http::HttpCookies());
    // Pictures come from few hosts, many at a time: a handshake each would
    // cost more than the picture.
    request.reuseConnection = true;
    return request;
}

std::string UserImpl::storeProfilePicture(const std::string& bytes, const std::string& folder)
{
    return writeProfilePicture(bytes, uuidToString(generateUuid()), folder);
}

// Keeps the bytes in memory and writes them to a file in folder, returning its path, or an empty
// string on empty input or a file error. The in-memory copy is set first and stays even when the
// file can't be written.
std::string UserImpl::writeProfilePicture(const std::string& bytes, const std::string& name,
                                          const std::string& folder)
{
    if (bytes.empty())
        return std::string();
    {
        std::lock_guard<std::mutex> guard(lock_);
        profile_.profilePic.assign(bytes.begin(), bytes.end());
    }
    // Anything that is not JPEG is named as PNG. Name "a1" with JPEG bytes in folder "pics" gives
    // "pics/a1.jpg", written first as "pics/a1.jpg.part", so the final name appears only once the
    // content is complete.
    const std::string path = folder + "/" + name + (isJpeg(bytes) ? ".jpg" : ".png");
    const std::string temporary = path + ".part";
    {
        zq_file_ptr file = zq_fopen(temporary, "wb");
        if (!file)
        {
            log(LogLevel::Error, "create file error: '" + path + "'");
            return std::string();
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        // Buffered bytes may fail to reach the disk only now, so the flush is checked as well as
        // the write.
        const bool closed = std::fflush(file.get()) == 0;
        // Closed before the remove or rename below, since some platforms refuse both on an open
        // file.
        file.reset();
        if (!written || !closed)
        {
            std::remove(temporary.c_str());
            log(LogLevel::Error, "write file error: '" + path + "'");
            return std::string();
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        log(LogLevel::Error, "write file error: '" + path + "'");
        return std::string();
    }
    // Reached only after the rename, so the record never points at a file that failed to be
    // written.
    setThumbnailPath(path);
    return path;
}

// --- the refresh ------------------------------------------------------------------

struct UserImpl::CoroContext
{
    // The step that the next entry into process() runs, not the one that ran last. Ended matches
    // no case there, so a late entry does nothing.
    enum Position
    {
        Start = 0,
        Reply,
        Parse,
        Apply,
        Picture,
        Ended = -1
    };

    int position = Start;
    // The page's reply, handed to the callback.
    http::HttpSimpleResponse result;
    // The reply being worked on: the page, later the picture.
    http::HttpSimpleResponse reply;
    // Filled by the Parse step and read by the Apply step.
    instagram::UserDescription description;
    std::vector<instagram::InstagramElementDescription> posts;
    // Null after a successful parse; otherwise it makes the Apply step report a parse error.
    std::exception_ptr parseError;
};

namespace
{

// Makes a result whose response carries nothing but the error.
RefreshResult errorResult(const boost::system::error_code& error)
{
    RefreshResult result;
    result.response.error = error;
    return result;
}

} // namespace

// Works on its own copy of the account's cookies, or on an empty jar without an account.
void UserImpl::refreshData(const RefreshSettings& settings, const RefreshCallback& callback)
{
    const boost::shared_ptr<Account> owner = account();
    const boost::shared_ptr<http::HttpCookies> jar =
        boost::make_shared<http::HttpCookies>(owner ? owner->cookies() : http::HttpCookies());
    // The callback captures jar, because process() keeps only a plain pointer to the cookies. Each
    // continuation copies the callback, so the jar lives as long as the refresh can still use it.
    refreshData(*jar, settings,
                [jar, callback](const RefreshResult& result)
                {
                    if (callback)
                        callback(result);
                });
}

void UserImpl::refreshData(http::HttpCookies& cookies, const RefreshCallback& callback)
{
    refreshData(cookies, RefreshSettings(), callback);
}

// The cookies are kept by address and changed when the page arrives, so the caller must keep them
// alive until the refresh has ended.
void UserImpl::refreshData(http::HttpCookies& cookies, const RefreshSettings& settings,
                           const RefreshCallback& callback)
{
    // Held weakly so that a waiting callback does not keep the services alive.
    const boost::weak_ptr<RecordServices> weakServices = services_;
    const RefreshCallback guarded = [weakServices, callback](const RefreshResult& result)
    {
        // An exception from the callback stops here. Otherwise it would reach the catch block of
        // process(), which would call the callback a second time with an error.
        try
        {
            if (callback)
                callback(result);
        }
        catch (...)
        {
            if (const boost::shared_ptr<RecordServices> services = weakServices.lock())
                services->log()->write(LogLevel(2), "UserImpl",
                                       "exception in callback: " +
                                           boost::current_exception_diagnostic_information());
        }
    };
    process(boost::make_shared<CoroContext>(), cookies, settings, guarded);
}

// Runs the step named by context->position. These opening checks are repeated on every entry, so
// the name is read afresh for each step.
void UserImpl::process(const boost::shared_ptr<CoroContext>& context, http::HttpCookies& cookies,
                       const RefreshSettings& settings, const RefreshCallback& callback)
{
    if (!context)
        return;
    const boost::shared_ptr<RecordServices> services = services_.lock();
    if (!services)
        return;
    const std::string name = userName();
    if (!isValidUserName(name))
    {
        // Nothing is sent for a name that could not stand in the page's path.
        context->position = CoroContext::Ended;
        // Goes through the executor, as a direct call would run the callback inside the caller's
        // refreshData.
        services->executor().runAsync(
            [callback]() { callback(errorResult(make_error_code(error::general::invalid_argument))); });
        return;
    }

    const Ptr self = shared_from_this();
    http::HttpCookies* const jar = &cookies;
    // Enters the next step with the same state; the step holds the record.
    const auto resume = [self, context, jar, settings, callback]()
    { self->process(context, *jar, settings, callback); };
    // Ends the machine before calling back, so the position is already Ended while the callback
    // runs. It captures by reference and is used only within this call.
    const auto finish = [&context, &callback](const RefreshResult& result)
    {
        context->position = CoroContext::Ended;
        callback(result);
    };

    try
    {
        switch (context->position)
        {
        case CoroContext::Start:
        {
            // Set before the request is sent, because the reply may arrive on another thread
            // before this call returns.
            context->position = CoroContext::Reply;
            const http::HttpRequestPerformPtr performer = services->requestPerformer(account());
            performer->perform(prepareSimpleGetPageRequest(profilePageUrl(settings), cookies),
                               [context, resume](const http::HttpSimpleResponse& reply)
                               {
                                   context->reply = reply;
                                   // A second copy, because reply is cleared and reused for the
                                   // picture while the callback must still get the page's reply.
                                   context->result = reply;
                                   resume();
                               });
            return;
        }
        case CoroContext::Reply:
            if (context->reply.error)
            {
                log(LogLevel::Error,
                    (boost::format("refreshData for user '%1%' error: %2%") % name % context->reply.error)
                        .str());
                finish(RefreshResult{context->result});
                return;
            }
            log(LogLevel::Trace, (boost::format("refreshData for user '%1%' success") % name).str());
            // Only a successful reply changes the caller's cookies.
            http::MergeCookies(cookies, context->reply.cookies);
            context->position = CoroContext::Parse;
            // Parsing goes to the processing queue; the Apply step then returns through runAsync.
            services->executor().runProcessing(resume);
            return;
        case CoroContext::Parse:
        {
            context->position = CoroContext::Apply;
            context->parseError = nullptr;
            // Declared outside the try so that the handler can log whatever was extracted before
            // the failure.
            std::string json;
            try
            {
                parseProfilePage(context->reply.content, context->description, context->posts, &json);
            }
            catch (...)
            {
                // Kept instead of reported here, so that the error reaches the callback from the
                // Apply step, like a successful result.
                context->parseError = std::current_exception();
                log(LogLevel::Error,
                    (boost::format("parse error: %1%, json:\n%2%\nresponse:\n%3%") %
                     boost::current_exception_diagnostic_information() % redactTokens(quoteForLog(json)) %
                     redactTokens(quoteForLog(context->reply.content)))
                        .str());
            }
            services->executor().runAsync(resume);
            return;
        }
        case CoroContext::Apply:
        {
            if (context->parseError)
            {
                finish(errorResult(make_error_code(error::instagram::parse_error)));
                return;
            }
            applyProfile(context->description, context->posts);
            // Drops the page, or the Picture step would take its content for picture bytes when no
            // download is made.
            context->reply = http::HttpSimpleResponse();
            if (settings.downloadThumbnail)
            {
                // The HD address is preferred and the plain one used when it is empty. A record
                // that already has a picture path is not downloaded again.
                const std::string hd = profilePicUrlHD();
                const std::string url = hd.empty() ? profilePicUrl() : hd;
                // No cookies, and https only: the picture host is not the site.
                const boost::optional<http::HttpSimpleRequest> request =
                    url.empty() || !profilePicPath().empty() ? boost::none : profilePictureRequest(url);
                if (request)
                {
                    context->position = CoroContext::Picture;
                    services->requestPerformer(account())->perform(
                        *request,
                        [context, resume](const http::HttpSimpleResponse& reply)
                        {
                            context->reply = reply;
                            resume();
                        });
                    return;
                }
            }
            context->position = CoroContext::Picture;
        }
            // The picture step at once.
            [[fallthrough]];
        case CoroContext::Picture:
            // A failed reply's body is an error page, not a picture.
            if (!context->reply.error && !context->reply.content.empty())
            {
                // One fresh uuid serves as both the file name and the argument that selects the
                // folder.
                const std::string file = uuidToString(generateUuid());
                writeProfilePicture(context->reply.content, file, services->userPath(file));
            }
            // The page's reply is reported even if the picture failed, so a missing picture does
            // not fail the refresh.
            finish(RefreshResult{context->result});
            return;
        default:
            return;
        }
    }
    catch (...)
    {
        // Whatever a step throws ends the refresh with a single error callback.
        log(LogLevel::Error, "unexpected: " + boost::current_exception_diagnostic_information());
        finish(errorResult(make_error_code(error::general::unexpected)));
    }
}

} // namespace instagramcommunity
} // namespace velquor
