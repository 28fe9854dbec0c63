#pragma once

// Registers the QML module "velquor.feedback" 1.0 when the application
// object is constructed: the enumerations of "Analytics" and "UrlParams"
// (the creatable "Communication" is the application's to register). Every
// file that includes this header holds one instance; the first one
// constructed does the work.

#include "Feedback/Types.h"

namespace Feedback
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
} // namespace Feedback
