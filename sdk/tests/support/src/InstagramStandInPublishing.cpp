// The publishing routes of the site stand-in: the start page's second
// cookie, the photo upload and the two configure requests, with the refusals
// a publication meets on the site.

#include <velquor/testkit/InstagramStandInPublishing.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

namespace velquor::testkit
{
namespace
{

using OrderedJson = nlohmann::ordered_json;

// The route and the prefix must stay in step: the route's star stands for the upload id, which
// upload() gets by cutting the prefix off the path.
const char kUploadRoute[] = "/rupload_igphoto/fb_uploader_*";
const char kUploadPrefix[] = "/rupload_igphoto/fb_uploader_";

bool pathMatches(const std::string& pattern, const std::string& path)
{
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

Reply failReply(const std::string& message, unsigned status)
{
    return InstagramStandIn::jsonReply(OrderedJson{{"message", message}, {"status", "fail"}}.dump(), status);
}

} // namespace

// Everything the routes and the test share, guarded by one mutex. The mutex is not recursive, so
// upload and configure take it only in blocks that do not call takeFault.
struct InstagramStandInPublishing::State
{
    struct FaultEntry
    {
        std::string path;
        PublishingFault fault;
        // Counts down with each use. An entry at 0 stays in the list but is passed over.
        std::size_t remaining;
    };

    mutable std::mutex mutex;
    std::vector<FaultEntry> faults;
    std::vector<StandInUpload> uploads;
    std::vector<StandInConfigure> configures;
    std::string nextCode;
    std::size_t codes = 0;
    std::size_t cookies = 0;
    std::chrono::milliseconds uploadTime{0};

    // Uses up one fault for the path, newest entry first. With fault A set twice and then B once
    // on the same path, four requests meet B, A, A and no fault.
    std::optional<PublishingFault> takeFault(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = faults.rbegin(); it != faults.rend(); ++it)
            if (it->remaining > 0 && pathMatches(it->path, path))
            {
                --it->remaining;
                return it->fault;
            }
        return std::nullopt;
    }

    // Turns a fault into its reply. A stale token also renews the session's token, so a client
    // that repeats the request has to pick up the new one. The remaining case reports success
    // without any media object.
    static Reply faultReply(StandInExchange& exchange, PublishingFault fault)
    {
        if (fault == PublishingFault::Refused)
            return failReply(refusedMessage(), 400);
        if (fault == PublishingFault::StaleToken)
        {
            exchange.renewCsrfToken();
            return failReply("CSRF token missing or incorrect", 403);
        }
        return InstagramStandIn::jsonReply(R"({"status":"ok"})");
    }

    // Takes one photo upload. Only an upload that passes the length check and meets no fault is
    // recorded, and only such an upload can be configured later.
    Reply upload(StandInExchange& exchange)
    {
        const RecordedRequest& request = exchange.request();
        const std::string path = request.path();
        // Checked ahead of the faults, so a request with a wrong length does not use one up.
        if (request.header("x-entity-length") != std::to_string(request.body.size()))
            return failReply("Entity length does not match the body", 400);
        if (const auto fault = takeFault(path))
            return faultReply(exchange, *fault);
        StandInUpload upload{path.substr(sizeof(kUploadPrefix) - 1), request.body};
        // Copied now because the upload is moved into the list before the reply is built.
        const std::string id = upload.uploadId;
        std::chrono::milliseconds time{0};
        {
            std::lock_guard<std::mutex> lock(mutex);
            uploads.push_back(std::move(upload));
            time = uploadTime;
        }
        Reply reply = InstagramStandIn::jsonReply(OrderedJson{
            {"upload_id", id},
            {"xsharing_nonces", OrderedJson::object()},
            {"status", "ok"}}.dump());
        // The delay is carried out by the server when it sends the reply, after the upload has
        // been recorded.
        reply.delay = time;
        return reply;
    }

    // Publishes an earlier upload, for the feed and the story route alike. The upload id is read
    // from the form body and must belong to a recorded upload.
    Reply configure(StandInExchange& exchange)
    {
        const RecordedRequest& request = exchange.request();
        const std::string path = request.path();
        if (const auto fault = takeFault(path))
        {
            // A NoMedia request is recorded with an empty code, since the client is told that it
            // succeeded; the other faults leave no record.
            if (*fault == PublishingFault::NoMedia)
            {
                std::lock_guard<std::mutex> lock(mutex);
                configures.push_back({path, request.body, std::string()});
            }
            return faultReply(exchange, *fault);
        }
        const std::string uploadId = queryParameter(request.body, "upload_id").value_or(std::string());
        std::string code;
        {
            std::lock_guard<std::mutex> lock(mutex);
            bool known = false;
            for (const StandInUpload& upload : uploads)
                known = known || upload.uploadId == uploadId;
            // Returning here keeps nextCode for the next request and records nothing.
            if (!known)
                return failReply("Upload not found", 400);
            // A code set by the test serves once. Otherwise the counter supplies CoDe1, CoDe2 and
            // so on, and it does not move while a set code is used.
            code = nextCode.empty() ? "CoDe" + std::to_string(++codes) : nextCode;
            nextCode.clear();
            configures.push_back({path, request.body, code});
        }
        // Without a session both values are empty, and the media id then ends in its underscore.
        const std::string userId = exchange.session() ? exchange.session()->userId : std::string();
        const std::string userName = exchange.session() ? exchange.session()->userName : std::string();
        const OrderedJson media{{"taken_at", 1772323200},
                                {"pk", "3210987654321"},
                                {"id", "3210987654321_" + userId},
                                {"media_type", 1},
                                {"code", code},
                                {"user", {{"pk", userId}, {"username", userName}, {"is_private", false}}},
                                {"caption", nullptr},
                                {"comment_count", 0},
                                {"like_count", 0}};
        return InstagramStandIn::jsonReply(
            OrderedJson{{"media", media}, {"upload_id", uploadId}, {"status", "ok"}}.dump());
    }
};

InstagramStandInPublishing::InstagramStandInPublishing(InstagramStandIn& site)
    : state_(std::make_shared<State>())
{
    // The handlers share ownership of the state, so the routes keep working for as long as the
    // site holds them, even after this object is gone. State does not point back to the site, so
    // no ownership cycle arises.
    const std::shared_ptr<State> state = state_;
    InstagramStandIn* const stand = &site;
    site.route(
        "GET", "/",
        [state, stand](StandInExchange& exchange)
        {
            std::size_t n = 0;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Each load of the start page gets a new number, 1 for the first, so a test can
                // tell which visit a cookie came from.
                n = ++state->cookies;
            }
            return Reply::withBody(stand->sharedDataPage(exchange))
                .header("Content-Type", "text/html; charset=utf-8")
                .header("Set-Cookie",
                        "mid=Y2l0aW" + std::to_string(n) + "; Max-Age=63072000; Path=/; Secure");
        },
        RouteOptions{false, true});
    site.route("POST", kUploadRoute, [state](StandInExchange& exchange) { return state->upload(exchange); });
    for (const char* path : {"/create/configure/", "/create/configure_to_story/"})
        site.route("POST", path, [state](StandInExchange& exchange) { return state->configure(exchange); });
}

InstagramStandInPublishing::~InstagramStandInPublishing() = default;

// Adds a fault ahead of the earlier ones for matching paths. The path may end in a star, and a
// count of 0 has no effect.
void InstagramStandInPublishing::setFault(std::string path, PublishingFault fault, std::size_t times)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.push_back({std::move(path), fault, times});
}

// Applies to the next successful configure only; an empty code goes back to counting.
void InstagramStandInPublishing::setNextCode(std::string code)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->nextCode = std::move(code);
}

void InstagramStandInPublishing::setUploadTime(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->uploadTime = time;
}

// Returns a copy made under the lock, so the caller can read it while further uploads arrive.
std::vector<StandInUpload> InstagramStandInPublishing::uploads() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->uploads;
}

std::vector<StandInConfigure> InstagramStandInPublishing::configures() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->configures;
}

} // namespace velquor::testkit
