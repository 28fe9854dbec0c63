#include "Base/Log.h"

#include <memory>

#include <QDir>
#include <QStandardPaths>

#include <boost/log/core/core.hpp>

#include "Base/FileSystem.h"
#include "velquor/Log.h"
#include "velquor/Log2.h"
#include "velquor/LogConsole.h"

namespace Base
{

namespace
{

typedef velquor::Log2::severity_level Severity;

Severity severity(Log::Level level)
{
    return static_cast<Severity>(level);
}

velquor::console::Severity consoleSeverity(Log::Level level)
{
    static_assert(static_cast<int>(velquor::console::Severity::Trace) == Log::TraceLevel &&
                      static_cast<int>(velquor::console::Severity::Fatal) == Log::FatalLevel,
                  "the console's severities run as the facade's levels");
    return static_cast<velquor::console::Severity>(level);
}

// The engine's numbers run the other way: smaller is more severe.
velquor::LogLevel engineLevel(Log::Level level)
{
    switch (level)
    {
    case Log::TraceLevel:
        return velquor::LogLevel::Trace;
    case Log::DebugLevel:
        return velquor::LogLevel::Debug;
    case Log::InfoLevel:
        return velquor::LogLevel::Info;
    case Log::WarningLevel:
        return velquor::LogLevel::Warning;
    case Log::ErrorLevel:
        return velquor::LogLevel::Error;
    case Log::FatalLevel:
        return velquor::LogLevel::Fatal;
    }
    return velquor::LogLevel::Warning;
}

// The facade object of the last initialize; destroyed at exit.
std::unique_ptr<Log>& holder()
{
    static std::unique_ptr<Log> instance;
    return instance;
}

} // namespace

Log::Level Log::levelFromText(const QString& text)
{
    static const struct
    {
        const char* longName;
        const char* shortName;
        Level level;
    } names[] = {
        {"trace", "t", TraceLevel},     {"debug", "d", DebugLevel}, {"info", "i", InfoLevel},
        {"warning", "w", WarningLevel}, {"error", "e", ErrorLevel}, {"fatal", "f", FatalLevel},
    };
    for (const auto& name : names)
        if (text == QLatin1String(name.longName) || text == QLatin1String(name.shortName))
            return name.level;
    return TraceLevel;
}

void Log::initialize(QStringList&& entries)
{
    for (const QString& entry : entries)
    {
        if (entry.isEmpty())
            continue;
        const QStringList parts = entry.split(QLatin1Char('='));
        const Level level = parts.size() < 2 ? TraceLevel : levelFromText(parts[1]);
        const std::string channel = parts[0].toStdString();
        // What the option names reaches the terminal too: Qt's messages are
        // the records without channel, "engine" the engine's log.
        if (channel == "engine")
        {
            velquor::console::showEngine(engineLevel(level));
            continue;
        }
        velquor::Log2::setChannelFilterLevel(channel, severity(level));
        velquor::console::showChannel(channel == "qt" ? std::string() : channel, consoleSeverity(level));
    }

    QString folder = FileSystem::location(QStandardPaths::DataLocation, true, true);
    // Without a data folder the log still goes somewhere a user can find it.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    boost::log::core::get()->set_logging_enabled(true);
    velquor::Log2::init(QFile::encodeName(folder).toStdString(), "app", severity(DebugLevel));

    std::unique_ptr<Log> previous(new Log);
    holder().swap(previous);
}

void Log::shutdown()
{
    // Without sinks Boost.Log falls back to a console sink of its own: off
    // before the sinks go, so that another thread's record written meanwhile
    // reaches no terminal. What the sinks hold already is still written.
    boost::log::core::get()->set_logging_enabled(false);
    velquor::Log2::shutdown();
}

void Log::write(const QString& message, Level level)
{
    velquor::Log2::write_impl(severity(level), message.toStdString());
}

void Log::write(const QString& category, const QString& message, Level level)
{
    velquor::Log2::write_impl(severity(level), category.toStdString(), message.toStdString());
}

void Log::trace(const QString& message)
{
    write(message, TraceLevel);
}
void Log::debug(const QString& message)
{
    write(message, DebugLevel);
}
void Log::info(const QString& message)
{
    write(message, InfoLevel);
}
void Log::warning(const QString& message)
{
    write(message, WarningLevel);
}
void Log::error(const QString& message)
{
    write(message, ErrorLevel);
}
void Log::fatal(const QString& message)
{
    write(message, FatalLevel);
}

void Log::trace(const QString& category, const QString& message)
{
    write(category, message, TraceLevel);
}
void Log::debug(const QString& category, const QString& message)
{
    write(category, message, DebugLevel);
}
void Log::info(const QString& category, const QString& message)
{
    write(category, message, InfoLevel);
}
void Log::warning(const QString& category, const QString& message)
{
    write(category, message, WarningLevel);
}
void Log::error(const QString& category, const QString& message)
{
    write(category, message, ErrorLevel);
}
void Log::fatal(const QString& category, const QString& message)
{
    write(category, message, FatalLevel);
}

} // namespace Base
