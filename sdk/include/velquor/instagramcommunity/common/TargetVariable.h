#pragma once

// What an account classifier estimates; shared by the engine and the
// classifier library.

namespace velquor
{
namespace instagramcommunity
{

enum class TargetVariable : int
{
    gender = 0,
    interesting = 1,
    language = 2,
};

} // namespace instagramcommunity
} // namespace velquor
