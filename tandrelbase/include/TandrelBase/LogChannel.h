#pragma once

namespace TandrelBase
{

// The shared screens' log channel.
struct AppTandrelChannel
{
    static const char* name() { return "app_Tandrel"; }
};

} // namespace TandrelBase
