#pragma once

// The delays of the account screens, with the values the program runs
// with. Nothing the user can change reaches them: tests hand shorter ones to
// the objects they build (the settings object, a card's constructor).

#include <chrono>
#include <optional>

namespace TandrelBase
{
namespace ViewModel
{

// One account card's delays, in milliseconds.
struct AccountTiming
{
    int validCheck = 900000;  // the next login check while the login works
    int invalidCheck = 60000; // the next check while it fails
    int refreshGap = 450000;  // the shortest gap between two profile fetches
};

struct Timing
{
    AccountTiming account;
    // How long the loading cover waits before it shows the progress, in
    // milliseconds.
    int loadingCover = 3000;
    // The engine's pause before a login asks a failing site again; the
    // engine's own when unset.
    std::optional<std::chrono::milliseconds> loginRetryPause;
    // The engine's pause before a post's failed publication is tried again;
    // the engine's own when unset.
    std::optional<std::chrono::milliseconds> postRetryPause;
};

} // namespace ViewModel
} // namespace TandrelBase
