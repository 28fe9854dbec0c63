#pragma once

// The user interface's logging facade over the SDK's channel logger: one log
// file per start in the per-user data folder, levels per channel from the
// "log" option.

#include <QObject>
#include <QString>
#include <QStringList>

namespace Base
{

class Log : public QObject
{
    Q_OBJECT
public:
    // The values are the SDK logger's severities.
    enum Level
    {
        TraceLevel = 0,
        DebugLevel = 1,
        InfoLevel = 2,
        WarningLevel = 3,
        ErrorLevel = 4,
        FatalLevel = 5
    };
    Q_ENUM(Level)

    // entries: "channel[=level]" items of the "log" option; empty ones are
    // skipped. Starts the log file, the console output and the facade object.
    static void initialize(QStringList&& entries);
    // Stops all output; later writes are discarded.
    static void shutdown();

    static void write(const QString& message, Level level);
    static void write(const QString& category, const QString& message, Level level);

    static void trace(const QString& message);
    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message);
    static void error(const QString& message);
    // Writes and returns; only the application's message handler aborts.
    static void fatal(const QString& message);

    static void trace(const QString& category, const QString& message);
    static void debug(const QString& category, const QString& message);
    static void info(const QString& category, const QString& message);
    static void warning(const QString& category, const QString& message);
    static void error(const QString& category, const QString& message);
    static void fatal(const QString& category, const QString& message);

    // The level a "log" entry's level text names; unknown texts give trace.
    static Level levelFromText(const QString& text);

private:
    Log() = default;
};

} // namespace Base
