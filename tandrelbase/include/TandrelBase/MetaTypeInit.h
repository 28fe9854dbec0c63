#pragma once

// Queues the shared screens' registration for QML (module
// "velquor.application" 1.0: view models as uncreatable types, the emoji
// picker and the comment validator as singletons) so that it runs when the
// application object is built, and registers the view module's resources
// ("velquor.tandrel" and its images). Every file that includes this header
// holds one instance; the first one does the work.

namespace TandrelBase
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

} // namespace TandrelBase
