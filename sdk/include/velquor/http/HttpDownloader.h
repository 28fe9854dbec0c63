#pragma once

// The interface of one transfer, and the events it reports to its owner.

namespace velquor
{
namespace http
{

struct HttpDownloaderEvent
{
    enum Event
    {
        // The open has ended, successfully or not; the callback's false stops
        // the transfer without a further event.
        Opened = 0,
        // A parked read goes on.
        Resumed = 1,
        // A read result is parked because the transfer is paused.
        Paused = 2,
        // A 3xx reply names a new location; the callback's false refuses it.
        Redirected = 3,
        // The transfer is over. End of file means the whole body arrived.
        Finished = 4
    };
};

class HttpDownloader
{
public:
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Cancel() = 0;
    virtual ~HttpDownloader() = default;
};

} // namespace http
} // namespace velquor
