/*
 * Plays sound files through a function looked up in a separate library on the first call to play.
 */
#include "Notification/SoundPlayer.h"

#include <QCoreApplication>
#include <QLibrary>

#include <Base/Logger.h>

#include "TandrelBase/LogChannel.h"

namespace Notification
{

const char* const SoundPlayer::kModuleName = "libtandrel-sound.so";

bool SoundPlayer::play(const QString& file)
{
    if (!loaded_)
    {
        // Set before the attempt, so a failed load is logged once and not retried; later calls
        // just return false.
        loaded_ = true;
        const QString path =
            module_.isEmpty() ? QCoreApplication::applicationDirPath() + '/' + kModuleName : module_;
        // Never unloaded: a sound may still play when its player goes.
        QLibrary module(path);
        play_ = reinterpret_cast<Play>(module.resolve("tandrel_play_sound"));
        if (!play_)
        {
            static const Base::Logger<TandrelBase::AppTandrelChannel, SoundPlayer> log;
            log.write(QStringLiteral("No sound: %1").arg(module.errorString()), Base::Log::ErrorLevel);
        }
    }
    if (!play_)
        return false;
    // The UTF-8 buffer lives only until this call returns. True means the function was called, not
    // that a sound was heard.
    play_(file.toUtf8().constData());
    return true;
}

} // namespace Notification
