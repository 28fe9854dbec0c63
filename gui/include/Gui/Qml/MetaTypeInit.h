#pragma once

// Registers the kit's native QML types ("velquor.gui", "velquor.gui.plots"
// and ListModelWithIndex in "velquor.base") and the control library's
// resources when the application object is constructed. Every file that
// includes this header holds one instance; the first one constructed does
// the work.

// The control library's QML under "qrc:/gui/qml" and its images under
// "qrc:/image"; each returns 1, and registering again changes nothing.
int qInitResources_guiqml();
int qCleanupResources_guiqml();
int qInitResources_guiimages();
int qCleanupResources_guiimages();

namespace Gui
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
} // namespace Gui
