// The program's sound module: the one place that links Qt Multimedia, loaded
// by Notification::SoundPlayer when the first sound plays. Its entry point
// is plain C, so the player finds it by its own name.
#include <QSound>
#include <QString>

extern "C" __attribute__((visibility("default"))) void tandrel_play_sound(const char* utf8Path)
{
    QSound::play(QString::fromUtf8(utf8Path));
}
