#pragma once

namespace SoftwareUpdate
{

// Registers the updater's images (":/image/messagebox-icon.png"), also when
// the library is linked statically. Safe to call any number of times.
void initResources();

} // namespace SoftwareUpdate
