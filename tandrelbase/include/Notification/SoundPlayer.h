#pragma once

// Plays the notification sound through the program's sound module, which
// alone links Qt Multimedia: the module, and with it Qt Multimedia and the
// sound-server and codec libraries it brings, loads when the first sound
// plays, never with a start that plays none. GUI thread only.

#include <utility>

#include <QString>

namespace Notification
{

class SoundPlayer
{
public:
    // The module beside the program.
    SoundPlayer() = default;
    // The module at that path (a test's build of it).
    explicit SoundPlayer(QString module) : module_(std::move(module)) {}

    // Starts playing the sound file and returns at once; false, with the
    // reason in the log, when the module cannot be loaded.
    bool play(const QString& file);

    // The module's file name, beside the program.
    static const char* const kModuleName;

private:
    using Play = void (*)(const char* utf8Path);

    QString module_;
    bool loaded_ = false;
    Play play_ = nullptr;
};

} // namespace Notification
