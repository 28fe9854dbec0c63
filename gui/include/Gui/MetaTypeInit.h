#pragma once

// Makes the kit's value and pointer types known to the meta-type system when
// the application object is constructed, so that they pass through
// QVariants, queued signals and QML property reads. Every file that includes
// this header holds one instance; the first one constructed does the work.

namespace Gui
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

} // namespace Gui
