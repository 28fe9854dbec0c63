#include "scheduling/details/PostWorkerImpl.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <locale>
#include <sstream>
#include <utility>

#include <sys/stat.h>

#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>
#include <nlohmann/json.hpp>

#include "accounts/details/AccountImpl.h"
#include "scheduling/details/PostImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/ZqFOpen.h>
#include <velquor/ZqStringUtils.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char kPostWorkerCategory[] = "PostWorkerImpl";

const char kAcceptEncoding[] = "gzip, deflate, br";
const char kAcceptLanguage[] = "en-US,en;q=0.9";
const char kNoCache[] = "no-cache";
const char kInstagramAjax[] = "1";
const char kRequestedWith[] = "XMLHttpRequest";
const char kUploadPrefix[] = "fb_uploader_";
// How long a publication waits for the account's login steps under way
// before it goes anyway.
constexpr std::chrono::seconds kLoginStepsWait{60};

// Qt sets LC_ALL from the environment: numbers sent to the site must not
// follow a desktop locale that writes "55,750000".
boost::format classicFormat(const char* text)
{
    return boost::format(text, std::locale::classic());
}

// The text as it stands between the quotation marks of a JSON string, so a
// value from a reply or the database cannot close the string early.
std::string jsonStringBody(const std::string& text)
{
    const std::string quoted =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

std::string contentForLog(const std::string& content)
{
    return instagram::redactTokens(quoteForLog(content));
}

std::string refererFor(const instagram::SiteAddress& site, PostType type)
{
    switch (type)
    {
    case PostType::FeedPhoto:
        return site.origin + "/create/details/";
    case PostType::Story:
    case PostType::MultiPartStory:
        return site.origin + "/create/story/";
    }
    return std::string();
}

// A POST of the conversation with the headers both posting requests begin
// with, up to the content type.
http::HttpSimpleRequest postingRequest(const std::string& url, const http::HttpCookies& jar,
                                       std::string content, const char* contentType)
{
    http::HttpSimpleRequest request;
    request.method = boost::beast::http::verb::post;
    request.url = url;
    request.cookies = jar;
    request.content = std::move(content);
    // The upload's and the configure's replies are small JSON objects.
    request.jsonReply = true;
    request.headers.SetHeader("accept-encoding", kAcceptEncoding);
    request.headers.SetHeader("accept-language", kAcceptLanguage);
    request.headers.SetHeader("cache-control", kNoCache);
    request.headers.SetHeader("content-type", contentType);
    return request;
}

void setUnlessEmpty(http::HttpHeaders& headers, const char* name, const std::string& value)
{
    if (!value.empty())
        headers.SetHeader(name, value);
}

// The photo in one buffer of its exact size: an upload of a large photo
// holds it once, not the doubled capacity of a growing buffer.
std::string readPhoto(const boost::shared_ptr<PublicationImpl>& publication)
{
    if (const boost::optional<std::vector<unsigned char>> held = publication->GetData())
        return std::string(held->begin(), held->end());
    const std::string path = publication->GetPath();
    if (path.empty())
        return std::string();
    const zq_file_ptr file = zq_fopen_regular(path);
    if (!file)
        return std::string();
    std::string bytes;
    struct stat info;
    if (::fstat(::fileno(file.get()), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.append(chunk, count);
    if (std::ferror(file.get()))
        return std::string();
    return bytes;
}

// The size of the photo file when it is a regular file that opens; 0 with
// the reason otherwise.
std::uint64_t photoFileSize(const std::string& path, std::string& reason)
{
    const zq_file_ptr file = zq_fopen_regular(path, &reason);
    struct stat info;
    if (!file || ::fstat(::fileno(file.get()), &info) != 0)
        return 0;
    if (info.st_size == 0)
        reason = "an empty file";
    return static_cast<std::uint64_t>(info.st_size);
}

// The site's refusal of a POST whose token another page of the session
// renewed meanwhile (the account's own check, an action); its reply carries
// the new token, with which the same request goes through.
bool refusedForItsToken(const http::HttpSimpleResponse& reply)
{
    return reply.error.category() == http::get_http_error_category() && reply.error.value() == 403 &&
           reply.content.find("CSRF token") != std::string::npos;
}

} // namespace

struct PostWorkerImpl::CoroContext : boost::asio::coroutine
{
    http::HttpSimpleRequest request;
    http::HttpSimpleResponse response;
    http::HttpRequestPerformPtr performer;
    std::string uploadId;
    http::HttpCookies cookies;
    // A photo the publication holds in memory; the upload takes it over.
    std::string photo;
    // Or the file the upload sends from, never read whole, and its size.
    std::string photoFile;
    std::uint64_t photoSize = 0;
    // A step refused for a token renewed meanwhile is sent once more.
    bool resent = false;
    int width = 0;
    int height = 0;
    // Set when this try checked a copy that its record knew nothing of.
    boost::optional<PreparedCopy> checked;
};

boost::shared_ptr<PostWorker> PostWorker::Create(const PostWorkerServices& services,
                                                 const boost::shared_ptr<Account>& account)
{
    return boost::make_shared<PostWorkerImpl>(services, account);
}

PostWorkerImpl::PostWorkerImpl(const PostWorkerServices& services, const boost::shared_ptr<Account>& account)
    : services_(services), account_(account)
{
}

PostWorkerImpl::~PostWorkerImpl() = default;

void PostWorkerImpl::MakePublication(const boost::shared_ptr<PublicationImpl>& publication,
                                     const boost::shared_ptr<PostImpl>& post, const Callback& callback)
{
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Warning, "MakePublication: invalid account");
        return;
    }
    boost::system::error_code failure;
    try
    {
        const boost::shared_ptr<CoroContext> context = boost::make_shared<CoroContext>();
        const boost::optional<PreparedCopy> prepared = publication->GetPreparedCopy();
        // A checked file is sent from the file: a large photo is never held
        // whole. Anything else is read for its check.
        const bool fromFile = !publication->GetData() && prepared;
        std::string unreadable = "empthy data or wrong path";
        if (fromFile)
        {
            context->photoFile = publication->GetPath();
            context->photoSize = photoFileSize(context->photoFile, unreadable);
        }
        else
            context->photo = readPhoto(publication);
        const std::string& photo = context->photo;
        const auto* const bytes = reinterpret_cast<const unsigned char*>(photo.data());
        if (fromFile ? context->photoSize == 0 : photo.empty())
        {
            log(LogLevel::Error,
                "MakePublication " + publicationLabel(account, publication, post) + ": " + unreadable);
            failure = make_error_code(error::make_post::wrong_image);
        }
        else if (prepared)
        {
            // Checked at intake: only a change of the file since then matters.
            if (fromFile ? !prepared->matchesFile(context->photoFile)
                         : !prepared->matches(bytes, photo.size()))
            {
                log(LogLevel::Error, "MakePublication " + publicationLabel(account, publication, post) +
                                         ": the prepared photo changed after it was checked");
                failure = make_error_code(error::make_post::wrong_image);
            }
            context->width = prepared->width;
            context->height = prepared->height;
        }
        else
        {
            // A copy stored by an older build: nothing is known of it. The
            // header is read once, for the check and the dimensions.
            const boost::optional<PhotoSize> size =
                PostRules::photoSize(std::vector<unsigned char>(photo.begin(), photo.end()));
            const boost::system::error_code check = PostRules::checkImageSize(size, post->GetType());
            if (check)
            {
                log(LogLevel::Error,
                    "MakePublication " + publicationLabel(account, publication, post) +
                        ": wrong image type or aspect ratio, error = " + internalFormatErrorCode(check));
                failure = make_error_code(error::make_post::wrong_image);
            }
            else
            {
                context->width = size->width;
                context->height = size->height;
                context->checked = PreparedCopy::of(bytes, photo.size(), size->width, size->height);
                if (!publication->GetData())
                {
                    // Checked now; sent from its file like a prepared copy.
                    context->photoFile = publication->GetPath();
                    context->photoSize = photo.size();
                    std::string().swap(context->photo);
                }
            }
        }
        if (!failure)
        {
            // Every step runs on the engine main thread, the first one too:
            // a step begun here would still read the context after handing it
            // over. A gone or disposing engine drops it and nobody is told.
            if (const boost::shared_ptr<AsyncContext> executor = services_.executor.lock())
            {
                const boost::shared_ptr<PostWorkerImpl> self = shared_from_this();
                const boost::weak_ptr<AsyncContext> weakExecutor = executor;
                const auto handed = boost::make_shared<std::atomic<bool>>(false);
                const auto begin = [self, context, publication, post, callback, weakExecutor, handed]
                {
                    if (handed->exchange(true))
                        return;
                    if (const boost::shared_ptr<AsyncContext> engine = weakExecutor.lock())
                        engine->runAsync([self, context, publication, post, callback]
                                         { self->PerformPosting(context, publication, post, callback); });
                };
                // The account's login steps under way (a start's session
                // check, the profile refresh after it) load pages, each of
                // which may hand the session a new token: the conversation
                // begins once they are over, so that it takes the newest.
                const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
                if (!impl)
                {
                    begin();
                    return;
                }
                const AsyncTimerPtr bound = executor->runAsyncTimeoutWeak(kLoginStepsWait, begin);
                impl->afterLoginSteps(
                    [begin, bound]
                    {
                        // No timer when the engine is already going.
                        if (bound)
                            bound->cancel();
                        begin();
                    });
            }
            return;
        }
    }
    catch (...)
    {
        log(LogLevel::Fatal, "MakePublication " + publicationLabel(account, publication, post) +
                                 ": exception: " + boost::current_exception_diagnostic_information(true));
        failure = make_error_code(error::make_post::unexpected);
    }
    PublicationOutcome outcome;
    outcome.internal = failure;
    callback(publication, outcome);
}

// The asio macros name the resumption points; each yield hands the next
// step to a task or a reply callback that holds the context.
#include <boost/asio/yield.hpp>

void PostWorkerImpl::PerformPosting(const boost::shared_ptr<CoroContext>& context,
                                    const boost::shared_ptr<PublicationImpl>& publication,
                                    const boost::shared_ptr<PostImpl>& post, const Callback& callback)
{
    const boost::shared_ptr<AsyncContext> executor = services_.executor.lock();
    if (!executor)
    {
        context->performer.reset();
        return;
    }
    const boost::shared_ptr<PostWorkerImpl> self = shared_from_this();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        context->performer.reset();
        log(LogLevel::Warning, "PerformPosting: invalid account");
        return;
    }

    // The outcome is reported after the step, outside its exception guard,
    // so a throwing callback cannot be answered a second time.
    boost::optional<PublicationOutcome> outcome;
    const auto onReply = [self, context, publication, post, callback](const http::HttpSimpleResponse& reply)
    {
        context->response = reply;
        self->PerformPosting(context, publication, post, callback);
    };
    const auto failed = [&](error::instagram internal)
    {
        log(LogLevel::Error, boost::format("PerformPosting %1%: http error: %2%") %
                                 publicationLabel(account, publication, post) %
                                 internalFormatErrorCode(context->response.error));
        // The reply's body is for the log file, not the terminal.
        log(LogLevel::Info, boost::format("PerformPosting %1%: response content: %2%") %
                                publicationLabel(account, publication, post) %
                                contentForLog(context->response.content));
        outcome = PublicationOutcome{make_error_code(internal), context->response.error, std::string()};
    };

    try
    {
        reenter(*context)
        {
            // Start page: fresh cookies for the account.
            {
                context->performer = services_.performer(account);
                // None once the engine is gone: nobody is told, as for a dropped step.
                if (!context->performer)
                {
                    yield break;
                }
                http::MergeCookies(context->cookies, account->cookies());
                context->request = prepareSimpleGetPageRequest(services_.site.origin + "/", context->cookies);
                context->request.headers.SetHeader("User-Agent", services_.publishing.userAgent);
                log(LogLevel::Info,
                    "PerformPosting " + publicationLabel(account, publication, post) + ": instagram request");
            }
            yield context->performer->perform(context->request, onReply);

            // Upload.
            if (context->response.error)
            {
                failed(error::instagram::create_style);
                yield break;
            }
            {
                http::MergeCookies(context->cookies, context->response.cookies);
                const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count();
                context->uploadId = str(classicFormat("%lld") % static_cast<long long>(now));
            }
            do
            {
                {
                    const std::string referer = refererFor(services_.site, post->GetType());
                    const std::string csrfToken = context->cookies.GetValue("csrftoken");
                    const int height = context->height;
                    const int width = context->width;
                    const PublishingSettings& settings = services_.publishing;
                    const std::string entityName = kUploadPrefix + context->uploadId;

                    http::HttpSimpleRequest request =
                        postingRequest(services_.site.origin + "/rupload_igphoto/" + entityName,
                                       context->cookies, std::move(context->photo), "image/jpeg");
                    request.bodyFile = context->photoFile;
                    const std::uint64_t length =
                        request.bodyFile.empty() ? request.content.size() : context->photoSize;
                    http::HttpHeaders& headers = request.headers;
                    headers.SetHeader("offset", "0");
                    headers.SetHeader("origin", services_.site.origin);
                    headers.SetHeader("pragma", kNoCache);
                    setUnlessEmpty(headers, "referer", referer);
                    headers.SetHeader("user-agent", settings.userAgent);
                    setUnlessEmpty(headers, "x-csrftoken", csrfToken);
                    headers.SetHeader("x-entity-length",
                                      str(classicFormat("%u") % static_cast<unsigned>(length)));
                    headers.SetHeader("x-entity-name", entityName);
                    headers.SetHeader("x-ig-app-id", settings.appId);
                    headers.SetHeader("x-instagram-ajax", kInstagramAjax);
                    headers.SetHeader("x-instagram-rupload-params",
                                      "{\"media_type\":1,\"upload_id\":" + context->uploadId +
                                          ",\"upload_media_height\":" + str(classicFormat("%d") % height) +
                                          ",\"upload_media_width\":" + str(classicFormat("%d") % width) +
                                          "}");
                    headers.SetHeader("x-requested-with", kRequestedWith);
                    context->request = std::move(request);
                    log(LogLevel::Info, "PerformPosting " + publicationLabel(account, publication, post) +
                                            ": upload request");
                }
                // Given up: the session sends the photo without a copy of it.
                yield context->performer->perform(std::move(context->request), onReply);
            } while (sendAgain(*context, publication));

            // Configure.
            if (context->response.error)
            {
                failed(error::instagram::upload_photo);
                yield break;
            }
            http::MergeCookies(context->cookies, context->response.cookies);
            context->resent = false;
            do
            {
                {
                    const int height = context->height;
                    const int width = context->width;
                    std::vector<InternalTagUser> tagUsers;
                    for (const TagUser& tag : publication->GetTagUsers())
                    {
                        InternalTagUser internal;
                        internal.x = static_cast<double>(tag.xCoordinate) / width;
                        internal.y = static_cast<double>(tag.yCoordinate) / height;
                        internal.userId = tag.user ? tag.user->userId() : std::string();
                        tagUsers.push_back(internal);
                    }
                    const bool feed = post->GetType() == PostType::FeedPhoto;
                    const std::string origin = services_.site.origin;
                    const std::string csrfToken = context->cookies.GetValue("csrftoken");
                    const PublishingSettings& settings = services_.publishing;

                    http::HttpSimpleRequest request =
                        postingRequest(origin + (feed ? "/create/configure/" : "/create/configure_to_story/"),
                                       context->cookies,
                                       FillConfigureRequestContent(context->uploadId, post->GetCaption(),
                                                                   post->GetPlace(), tagUsers),
                                       "application/x-www-form-urlencoded");
                    http::HttpHeaders& headers = request.headers;
                    headers.SetHeader("origin", origin);
                    headers.SetHeader("pragma", kNoCache);
                    headers.SetHeader("referer", refererFor(services_.site, post->GetType()));
                    headers.SetHeader("user-agent", settings.userAgent);
                    setUnlessEmpty(headers, "x-csrftoken", csrfToken);
                    headers.SetHeader("x-ig-app-id", settings.appId);
                    headers.SetHeader("x-instagram-ajax", kInstagramAjax);
                    headers.SetHeader("x-requested-with", kRequestedWith);
                    context->request = std::move(request);
                    log(LogLevel::Info, "PerformPosting " + publicationLabel(account, publication, post) +
                                            ": configure request");
                }
                yield context->performer->perform(context->request, onReply);
            } while (sendAgain(*context, nullptr));

            // Reply.
            if (context->response.error)
            {
                failed(error::instagram::create_configure);
                yield break;
            }
            {
                const std::string& content = context->response.content;
                instagram::InstagramElementDescription media;
                try
                {
                    instagram::parseElementJson(extractJsonAfterRegex(content, "\"media\"\\s*:"), media);
                }
                catch (...)
                {
                    log(LogLevel::Error,
                        boost::format("PerformPosting %1%: parsing exception: %2%. Content: %3%") %
                            publicationLabel(account, publication, post) %
                            boost::current_exception_diagnostic_information(true) % contentForLog(content));
                }
                if (media.shortcode.empty())
                {
                    log(LogLevel::Error,
                        boost::format("PerformPosting %1%: can't parse post code. Content: %2%") %
                            publicationLabel(account, publication, post) % contentForLog(content));
                    outcome = PublicationOutcome{make_error_code(error::instagram::parse_error),
                                                 boost::system::error_code(), std::string()};
                }
                else
                {
                    outcome = PublicationOutcome();
                    // Encoded, so a reply cannot move the link off the post's page.
                    if (post->GetType() == PostType::FeedPhoto)
                        outcome->link =
                            services_.site.origin + "/p/" + http::UrlEncode(media.shortcode) + "/";
                }
            }
            yield break;
        }
    }
    catch (...)
    {
        log(LogLevel::Fatal,
            "PerformPosting: exception: " + boost::current_exception_diagnostic_information(true));
        outcome = PublicationOutcome{make_error_code(error::make_post::unexpected),
                                     boost::system::error_code(), std::string()};
    }
    // A performer may keep its last callback, which holds this context:
    // once the conversation is over the context lets go of the performer.
    if (outcome || context->is_complete())
        context->performer.reset();
    if (outcome)
    {
        outcome->checkedCopy = context->checked;
        callback(publication, *outcome);
    }
}

#include <boost/asio/unyield.hpp>

bool PostWorkerImpl::sendAgain(CoroContext& context, const boost::shared_ptr<PublicationImpl>& publication)
{
    // Only a refusal that hands over a token other than the one sent: a
    // session without any token is not tried twice.
    const std::string sent = context.cookies.GetValue("csrftoken");
    const std::string renewed = context.response.cookies.GetValue("csrftoken");
    if (context.resent || sent.empty() || renewed.empty() || renewed == sent ||
        !refusedForItsToken(context.response))
        return false;
    context.resent = true;
    if (publication)
    {
        // The photo is sent again only while it is the one checked before:
        // a file is read again as the upload sends it; held bytes, which the
        // refused upload took, are fetched again.
        const boost::optional<PreparedCopy> checked =
            context.checked ? context.checked : publication->GetPreparedCopy();
        if (!checked)
            return false;
        if (!context.photoFile.empty())
        {
            if (!checked->matchesFile(context.photoFile))
                return false;
        }
        else
        {
            std::string photo = readPhoto(publication);
            if (!checked->matches(reinterpret_cast<const unsigned char*>(photo.data()), photo.size()))
                return false;
            context.photo = std::move(photo);
        }
    }
    http::MergeCookies(context.cookies, context.response.cookies);
    log(LogLevel::Info, "PerformPosting: the site renewed its token meanwhile; the step is sent again");
    return true;
}

std::string PostWorkerImpl::FillConfigureRequestContent(const std::string& uploadId,
                                                        const std::string& caption,
                                                        const boost::shared_ptr<Place>& place,
                                                        const std::vector<InternalTagUser>& tagUsers)
{
    std::string body = str(boost::format("upload_id=%1%&caption=%2%") % http::UrlEncode(uploadId) %
                           http::UrlEncode(caption));
    if (place)
    {
        const std::string location =
            str(classicFormat("{\"lat\":%1$f, \"lng\":%2$f, \"facebook_places_id\":\"%3%\"}") %
                place->lat().value_or(0.0) % place->lng().value_or(0.0) %
                jsonStringBody(place->facebookPlaceId()));
        body += str(boost::format("&geotag_enable=%1%&location=%2%") % http::UrlEncode("true") %
                    http::UrlEncode(location));
    }
    if (!tagUsers.empty())
    {
        std::string items;
        for (const InternalTagUser& tag : tagUsers)
        {
            if (!items.empty())
                items += ",";
            items += str(classicFormat("{\"user_id\":\"%1%\",\"position\":[%2$f,%3$f]}") %
                         jsonStringBody(tag.userId) % tag.x % tag.y);
        }
        body += "&usertags=" + http::UrlEncode("{\"in\":[" + items + "]}");
    }
    return body;
}

std::string PostWorkerImpl::internalFormatErrorCode(const boost::system::error_code& code)
{
    return str(classicFormat("(category = %1%; value = %2%; message = %3%)") % code.category().name() %
               code.value() % code.message());
}

void PostWorkerImpl::log(LogLevel level, const std::string& text) const
{
    if (services_.log)
        services_.log->write(level, kPostWorkerCategory, text);
}

void PostWorkerImpl::log(LogLevel level, const boost::format& text) const
{
    if (services_.log)
        services_.log->write(level, kPostWorkerCategory, text);
}

std::string PostWorkerImpl::publicationLabel(const boost::shared_ptr<Account>& account,
                                             const boost::shared_ptr<PublicationImpl>& publication,
                                             const boost::shared_ptr<PostImpl>& post) const
{
    std::ostringstream id;
    id.imbue(std::locale::classic());
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    id << (impl ? impl->internalId() : static_cast<const void*>(account.get()));
    const boost::optional<int> serial = publication ? publication->GetSerialNumber() : boost::none;
    return str(classicFormat(
                   "(account->internalId() = %1%; post databaseId = %2%; publication serial number = %3%)") %
               id.str() % (post ? uuidToStringEx(post->databaseId()) : std::string("null")) %
               serial.value_or(-1));
}

} // namespace instagramcommunity
} // namespace velquor
