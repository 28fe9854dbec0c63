#pragma once

namespace SoftwareUpdate
{

// The updater's log channel.
struct SoftwareUpdateChannel
{
    static const char* name() { return "SoftwareUpdate"; }
};

} // namespace SoftwareUpdate
