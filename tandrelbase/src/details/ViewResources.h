#pragma once

namespace TandrelBase
{
namespace details
{

// Registers the view module "velquor.tandrel" (under "qrc:/tandrelbase/view")
// and its images (under "qrc:/image/"). The library's registrations call it,
// rather than leaving it to the resources' own static objects, which a
// program linking the library statically leaves out. Once per process.
void initViewResources();

} // namespace details
} // namespace TandrelBase
