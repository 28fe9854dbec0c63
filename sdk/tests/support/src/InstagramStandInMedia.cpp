#include <velquor/testkit/InstagramStandInMedia.h>

#include <atomic>
#include <thread>

namespace velquor::testkit
{

namespace
{

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

struct InstagramStandInMedia::State
{
    std::atomic<long long> delayMs{0};
    std::atomic<std::size_t> requests{0};
};

InstagramStandInMedia::InstagramStandInMedia(InstagramStandInProfiles& profiles)
    : state_(std::make_shared<State>())
{
    const std::shared_ptr<State> state = state_;
    profiles.pictures().on(
        "GET", "/m/*",
        [state](const RecordedRequest& request)
        {
            const long long delay = state->delayMs.load();
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ++state->requests;
            const std::string name = request.path().substr(3);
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
    state_->delayMs = delay.count();
}

std::size_t InstagramStandInMedia::requests() const
{
    return state_->requests;
}

} // namespace velquor::testkit
