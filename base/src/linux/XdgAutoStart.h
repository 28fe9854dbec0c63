#pragma once

// The XDG autostart entry "$XDG_CONFIG_HOME/autostart/<application>.desktop".

#include <QString>

namespace Base
{
namespace Linux
{

class XdgAutoStart
{
public:
    // Empty when there is no config folder.
    static QString entryPath();
    // Enabled while the entry exists and is not switched off by "Hidden=true"
    // or "X-GNOME-Autostart-enabled=false"; the command is not compared.
    static bool isEnabled();
    // Written atomically; false when it could not be written or removed.
    static bool setEnabled(bool enabled);
    static bool isAutoStarted();

    // The entry's text for an executable: Exec quotes and escapes the path
    // as a desktop entry must, so a path with blanks, quotes, '$' or '%'
    // starts exactly that file.
    static QByteArray entry(const QString& name, const QString& executable);
};

} // namespace Linux
} // namespace Base
