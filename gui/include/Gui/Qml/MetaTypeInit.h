#pragma once

// Registers the kit's native QML types ("velquor.gui", "velquor.gui.plots"
// and ListModelWithIndex in "velquor.base") when the application object is
// constructed. Every file that includes this header holds one instance; the
// first one constructed does the work.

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
