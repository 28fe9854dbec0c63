// Pings a window as a window manager does (_NET_WM_PING), one ping after the
// other's answer, and prints each answer's time in milliseconds, one a line.
//
//   window_ping <window id> <seconds> [<log file> <text>...]
//
// Without texts it stops after the seconds. With texts it stops one ping
// after every text has appeared in the log file (read as it grows), and
// fails when they have not within the seconds, or when one was there before
// the first ping. A ping unanswered for 30 s is a window that hangs: it says
// so and fails.

#include "WmProtocols.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

namespace
{

using Clock = std::chrono::steady_clock;

const std::chrono::seconds kHang(30);

// The texts still awaited in a log file that grows.
class LogWatch
{
public:
    LogWatch(std::string path, std::vector<std::string> texts)
        : path_(std::move(path)), awaited_(std::move(texts))
    {
    }

    // How many of the awaited texts the log holds now; they are awaited no more.
    std::size_t seenNow()
    {
        const std::size_t before = awaited_.size();
        allSeen();
        return before - awaited_.size();
    }

    bool allSeen()
    {
        std::ifstream file(path_, std::ios::binary);
        file.seekg(std::streamoff(read_));
        const std::string more((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        read_ += more.size();
        // Keep a text's length of the tail: a text may straddle two reads.
        seen_ = seen_.substr(seen_.size() > longest() ? seen_.size() - longest() : 0) + more;
        for (auto text = awaited_.begin(); text != awaited_.end();)
            text = seen_.find(*text) != std::string::npos ? awaited_.erase(text) : text + 1;
        return awaited_.empty();
    }

private:
    std::size_t longest() const
    {
        std::size_t length = 0;
        for (const std::string& text : awaited_)
            length = std::max(length, text.size());
        return length;
    }

    std::string path_;
    std::vector<std::string> awaited_;
    std::string seen_;
    std::size_t read_ = 0;
};

// Sends one ping and waits for its answer; false when none came in time.
bool ping(Display* display, Window window, long stamp)
{
    SchedulerTest::sendWmPing(display, window, stamp);
    const Clock::time_point deadline = Clock::now() + kHang;
    for (;;)
    {
        while (XPending(display) > 0)
        {
            XEvent reply;
            XNextEvent(display, &reply);
            if (SchedulerTest::isWmPingAnswer(display, reply, stamp))
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, int(left.count()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc == 4)
    {
        std::fprintf(stderr, "usage: window_ping <window id> <seconds> [<log file> <text>...]\n");
        return 2;
    }
    const Window window = Window(std::strtoul(argv[1], nullptr, 0));
    const std::chrono::duration<double> span(std::strtod(argv[2], nullptr));
    const bool watching = argc > 4;
    LogWatch log(watching ? argv[3] : "",
                 std::vector<std::string>(argv + (watching ? 4 : argc), argv + argc));

    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::fprintf(stderr, "window_ping: no X display\n");
        return 2;
    }
    // A text already there came before the window was drawn: the pings
    // would not cover the work it marks.
    if (watching && log.seenNow() > 0)
    {
        std::fprintf(stderr, "window_ping: the log held a text before the first ping\n");
        return 4;
    }
    const Clock::time_point start = Clock::now();
    bool last = false;
    for (long stamp = 1;; ++stamp)
    {
        const Clock::time_point sent = Clock::now();
        if (!ping(display, window, stamp))
        {
            std::fprintf(stderr, "window_ping: ping %ld unanswered for %lld s\n", stamp,
                         static_cast<long long>(kHang.count()));
            return 1;
        }
        std::printf("%.3f\n", std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (last)
            break;
        const bool over = Clock::now() - start >= span;
        if (watching)
        {
            last = log.allSeen();
            if (over && !last)
            {
                std::fprintf(stderr, "window_ping: the log's texts did not all appear within %g s\n",
                             span.count());
                return 3;
            }
        }
        else if (over)
            break;
    }
    XCloseDisplay(display);
    return 0;
}
