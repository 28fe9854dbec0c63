/*
 * Registers the library's compiled-in images once per process; the helper sits outside the
 * namespace because Q_INIT_RESOURCE requires it.
 */
#include "Resources.h"

#include <QtGlobal>

static void registerImages()
{
    Q_INIT_RESOURCE(softwareupdate);
}

namespace SoftwareUpdate
{

void initResources()
{
    static const bool registered = (registerImages(), true);
    Q_UNUSED(registered)
}

} // namespace SoftwareUpdate
