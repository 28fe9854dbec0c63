#pragma once

namespace Quillmoor
{

// The scheduler's log channel.
struct LogChannel
{
    static const char* name() { return "app"; }
};

} // namespace Quillmoor
