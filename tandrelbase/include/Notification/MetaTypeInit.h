#pragma once

// Queues the notification types' meta-type registration so that it runs
// when the application object is built. Every file that includes this header
// holds one instance; the first one does the work.

namespace Notification
{

class MetaTypeInit
{
public:
    MetaTypeInit();
    ~MetaTypeInit();

private:
    static int initCount;
};

static MetaTypeInit metaTypeInit;

} // namespace Notification
