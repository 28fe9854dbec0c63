#pragma once

#include <QString>

namespace SoftwareUpdate
{
namespace details
{

// Opens http and https links in the browser; any other scheme (a feed could
// name "file:" or a program's own scheme) is refused and logged. False when
// nothing was opened.
bool openWebLink(const QString& link);

} // namespace details
} // namespace SoftwareUpdate
