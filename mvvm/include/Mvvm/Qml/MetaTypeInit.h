#pragma once

// Registers the dialog host with QML ("velquor.mvvm" 1.0 "Dialog") and its
// enums and the image-provider pointer with the meta-type system, when the
// application object is constructed. Every file that includes this header
// holds one instance; the first one constructed does the work.

namespace Mvvm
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
} // namespace Mvvm
