#include <velquor/testkit/InstagramStandInMedia.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace velquor::testkit
{

namespace
{

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare() clamps the length, so a text shorter than the prefix is simply unequal and needs
    // no size check.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size check must come first: the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A 1×1 lossless WebP.
std::string webp()
{
    static const unsigned char bytes[] = {
        0x52, 0x49, 0x46, 0x46, 0x1a, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4c, 0x0d,
        0x00, 0x00, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0x00};
    // The length is passed explicitly because the bytes contain zeros, at which a C-string
    // constructor would stop.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace

struct InstagramStandInMedia::State
{
    std::atomic<long long> delayMs{0};
    std::atomic<std::size_t> requests{0};
    std::mutex mutex;
    std::map<std::string, std::size_t> byName;
};

InstagramStandInMedia::InstagramStandInMedia(InstagramStandInProfiles& profiles)
    : state_(std::make_shared<State>())
{
    // The handler captures this shared reference instead of the object, so the state outlives the
    // object for as long as the route exists.
    const std::shared_ptr<State> state = state_;
    profiles.pictures().on(
        "GET", "/m/*",
        [state](const RecordedRequest& request)
        {
            const long long delay = state->delayMs.load();
            // The picture host's slowness the test asked for.
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Counted after the delay, so a request that is still sleeping shows in neither
            // counter.
            ++state->requests;
            // Drops the three characters of "/m/", so "/m/webp1.jpg" is counted and matched as
            // "webp1.jpg".
            const std::string name = request.path().substr(3);
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                ++state->byName[name];
            }
            // The first match wins, so a prefix beats the extension: "gif1.png" gets the GIF
            // reply, "a.png" gets as far as the PNG branch, and "a.jpg" falls through to the JPEG
            // at the end.
            if (startsWith(name, "webp"))
                return Reply::withBody(webp()).header("Content-Type", "image/webp");
            if (startsWith(name, "gif"))
                return Reply::withBody("GIF89a\x01\x00\x01\x00\x00\x00\x00;")
                    .header("Content-Type", "image/gif");
            if (startsWith(name, "notfound"))
                return Reply::withBody("<html><body>Page Not Found</body></html>", 404)
                    .header("Content-Type", "text/html");
            if (startsWith(name, "page"))
                return Reply::withBody("<!DOCTYPE html><html><body>Sorry</body></html>")
                    .header("Content-Type", "text/html");
            if (startsWith(name, "toplain"))
                return Reply::redirect(302, "http://" + InstagramStandInProfiles::pictureHost() + "/m/j.jpg");
            if (startsWith(name, "tosecure"))
                return Reply::redirect(302, url("moved.jpg"));
            if (startsWith(name, "huge"))
                return Reply::generated(100ull << 20).header("Content-Type", "image/jpeg");
            if (startsWith(name, "big"))
            {
                // A picture's first bytes, then 17 MiB in all.
                std::string body = InstagramStandInProfiles::jpeg();
                body.resize(17u << 20, '\0');
                return Reply::withBody(std::move(body)).header("Content-Type", "image/jpeg");
            }
            if (startsWith(name, "stall") || startsWith(name, "reset"))
            {
                Reply reply = Reply::withBody(InstagramStandInProfiles::jpeg());
                // Both names share the body and the fault offset and differ just in how the
                // transfer breaks.
                reply.fault = startsWith(name, "stall") ? Fault::Stall : Fault::Reset;
                reply.faultAfter = 16;
                return reply.header("Content-Type", "image/jpeg");
            }
            if (startsWith(name, "empty"))
                return Reply::withBody(std::string()).header("Content-Type", "image/jpeg");
            if (startsWith(name, "missing"))
                return Reply::withStatus(404);
            if (endsWith(name, ".png"))
                return Reply::withBody(InstagramStandInProfiles::png()).header("Content-Type", "image/png");
            return Reply::withBody(InstagramStandInProfiles::jpeg()).header("Content-Type", "image/jpeg");
        });
}

InstagramStandInMedia::~InstagramStandInMedia() = default;

std::string InstagramStandInMedia::url(const std::string& name)
{
    return "https://" + InstagramStandInProfiles::pictureHost() + "/m/" + name;
}

void InstagramStandInMedia::setDelay(std::chrono::milliseconds delay)
{
    // Zero or a negative delay turns the sleep off. A request that has already loaded the old
    // value keeps it.
    state_->delayMs = delay.count();
}

std::size_t InstagramStandInMedia::requests() const
{
    return state_->requests;
}

std::size_t InstagramStandInMedia::requests(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // find() leaves the map unchanged, so asking about a name that was never requested gives 0
    // without adding an entry.
    const auto found = state_->byName.find(name);
    return found == state_->byName.end() ? 0 : found->second;
}

std::string InstagramStandInMedia::webpBytes()
{
    return webp();
}

} // namespace velquor::testkit
