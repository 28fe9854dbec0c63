#pragma once

// Queues the scheduler's registrations for QML (module "velquor.application"
// 1.0: the short pointer names of its view models, their enumerations and
// the types QML must not create) so that they run when the application
// object is built, and registers its views and images. The first instance
// does the work.

namespace DuredadEvururira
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

} // namespace DuredadEvururira
