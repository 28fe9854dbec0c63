// A child process for the tests that need a fresh process: the single
// instance, Qt's message handler, the log file and its channel levels,
// and limits that only a process can carry.

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <QTextStream>

#include "Base/Application.h"
#include "Base/FileSystem.h"
#include "Base/Log.h"
#include "Base/Logger.h"
#include "Base/Transform.h"

namespace
{

struct AppChannel
{
    static const char* name() { return "app"; }
};
struct FeedbackChannel
{
    static const char* name() { return "Feedback"; }
};
struct GuiChannel
{
    static const char* name() { return "app_Gui"; }
};

namespace Model
{
class CaptionStorage
{
};
} // namespace Model
class MessageCenter
{
};
class Translator
{
};

void out(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

// instance <key> <message> [connect ms [held]]: the first start reports
// "first" and then each message; a later start sends its message and exits
// 0, or runs as the first when that one ended meanwhile. "held": after
// "quit" the first reports "ending" and ends at a line on stdin.
int instance(Base::Application& app, const QStringList& args)
{
    if (args.size() > 4)
        app.setMessageTimeouts(args[4].toInt(), 2000);
    app.initialize(args[2], false);
    if (app.isRunning())
    {
        std::cerr << "later trying" << std::endl;
        // False when the first run ended meanwhile: this one is first now.
        if (app.sendMessage(args[3]))
        {
            out(QStringLiteral("later sent"));
            return 0;
        }
    }
    QObject::connect(&app, &Base::Application::messageAvailable, &app,
                     [&app](const QString& message)
                     {
                         out(QStringLiteral("message [%1] %2").arg(message.size()).arg(message.left(40)));
                         if (message == QLatin1String("quit"))
                             app.quit();
                     });
    out(QStringLiteral("first"));
    const int code = app.exec();
    if (args.size() > 5 && args[5] == QLatin1String("held"))
    {
        // Ending as a long shutdown does: until a line comes on stdin.
        out(QStringLiteral("ending"));
        std::string line;
        std::getline(std::cin, line);
    }
    return code;
}

// log <entries>: writes one line per channel and level, then shuts down and
// writes once more; another thread writes all along, through the shutdown.
int log(const QStringList& args)
{
    Base::Log::initialize(args[2].split(QLatin1Char(';')));
    const Base::Logger<AppChannel, Model::CaptionStorage> app;
    const Base::Logger<FeedbackChannel, MessageCenter> feedback;
    const Base::Logger<GuiChannel, Translator> gui;
    for (int level = Base::Log::TraceLevel; level <= Base::Log::FatalLevel; ++level)
    {
        const auto severity = static_cast<Base::Log::Level>(level);
        const QString suffix = QStringLiteral("/%1;").arg(level);
        Base::Log::write(QStringLiteral("facade") + suffix, severity);
        Base::Log::write(QStringLiteral("Category"), QStringLiteral("category") + suffix, severity);
        app.write(QStringLiteral("app") + suffix, severity);
        feedback.write(QStringLiteral("Feedback") + suffix, severity);
        gui.write(QStringLiteral("app_Gui") + suffix, severity);
    }
    std::atomic<bool> shutDown{false};
    std::atomic<int> written{0};
    std::thread writer(
        [&]
        {
            while (!shutDown.load())
            {
                Base::Log::debug(QStringLiteral("during shutdown;"));
                ++written;
            }
        });
    while (written.load() < 100)
        std::this_thread::yield();
    Base::Log::shutdown();
    shutDown.store(true);
    writer.join();
    Base::Log::error(QStringLiteral("after shutdown;"));
    app.write(QStringLiteral("after shutdown;"), Base::Log::FatalLevel);
    return 0;
}

// handler [fatal]: Qt's messages through the installed handler.
int handler(Base::Application& app, const QStringList& args)
{
    Base::Log::initialize(QStringList());
    app.initialize(args.value(3, QStringLiteral("handler-key")), true);
    QMessageLogger("widget.cpp", 42, "void Widget::paint()").warning("warned %s", "here");
    QMessageLogger("a.cpp", 7, "f()").info("%s", "marker %1 and %2");
    QMessageLogger().critical("no context");
    QMessageLogger().debug("debug text");
    if (args.value(2) == QLatin1String("fatal"))
        QMessageLogger("fatal.cpp", 9, "g()").fatal("fatal text");
    Base::Log::shutdown();
    return 0;
}

// copy-limited <source> <target> <bytes>: an overwriting copy under a file
// size limit.
int copyLimited(const QStringList& args)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(args[4].toLongLong()), static_cast<rlim_t>(args[4].toLongLong())};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    out(Base::FileSystem::copy(args[2], args[3], true, true) ? "copied" : "failed");
    return 0;
}

// format <meters...>: what depends on the system locale, which a process
// reads once from its environment.
int format(const QStringList& args)
{
    out(Base::Transform::usingAmPmFormat() ? "am/pm" : "24h");
    out(Base::Transform::timeToString(QDateTime(QDate(2024, 3, 5), QTime(15, 7))));
    for (const QString& meters : args.mid(2))
        out(Base::Transform::distanceToString(meters.toInt()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList args = Base::Application::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("arguments"))
    {
        for (const QString& argument : args.mid(2))
            out(QString::fromLatin1(argument.toUtf8().toHex()));
        return 0;
    }
    Base::Application app(argc, argv);
    app.setOrganizationName(QStringLiteral("Velquor Test"));
    app.setApplicationName(QStringLiteral("Helper"));
    const QString command = args.value(1);
    if (command == QLatin1String("instance"))
        return instance(app, args);
    if (command == QLatin1String("log"))
        return log(args);
    if (command == QLatin1String("handler"))
        return handler(app, args);
    if (command == QLatin1String("copy-limited"))
        return copyLimited(args);
    if (command == QLatin1String("format"))
        return format(args);
    std::cerr << "unknown command" << std::endl;
    return 2;
}
