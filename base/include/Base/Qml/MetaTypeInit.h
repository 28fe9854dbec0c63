#pragma once

// Registers the QML module "velquor.base" 1.0 when the application object is
// constructed: the framework's singletons, its types and its script
// libraries (resources under "qrc:/base/qml"). Every file that includes this
// header holds one instance; the first one constructed does the work.

#include "Base/MetaTypeInit.h"

// The module's resources; each returns 1, and registering twice changes nothing.
int qInitResources_baseqml();
int qCleanupResources_baseqml();

namespace Base
{
namespace Qml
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

} // namespace Qml
} // namespace Base
