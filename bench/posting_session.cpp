// The scheduler's own start with a person at its window, for the memory of
// a session that created posts against a restart on the same data:
//   posting_session create <photo> <count>   logs "erin" in on the login
//       screen (the site stand-in must know her) and schedules <count> photo
//       posts of <photo> through the editor, as a person does, one a day at
//       noon from tomorrow on (the editor's own proposals, all within two
//       hours, run out of free moments)
//   posting_session restart <count>          waits until the stored account
//       lists its <count> scheduled posts
// Then it prints "rss <kB> anon <kB> file <kB>" from /proc/self (with the
// window settled once more), the heap malloc counts in use and free
// ("used", "free"), the RSS after malloc_trim ("trimmed") and the
// milliseconds from exec until the window stands still once the account
// lists its posts ("shown"; after a person's steps when creating), and ends the
// program. With POSTING_SESSION_SMAPS set, /proc/self/smaps after the trim
// goes to the file it names, for where the memory lies, and with
// POSTING_SESSION_MALLOC glibc's malloc_info (each arena's free chunks by
// size) before the trim, for what the heap keeps; with
// POSTING_SESSION_REDRAW, the creating session's window is hidden until Qt Quick has
// dropped its scene graph and GL context, then shown and drawn again before
// the figures, for how much of the session's excess those two hold (a
// window that stays shown keeps both for as long as it lives). Settings, data
// and the site's address come from the XDG folders and settings it is
// started with (bench/startup_data.sh makes them).

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include "Base/Application.h"
#include "Scheduler/Startup.h"
#include "TestSupport.h"
#include "WindowSteps.h"

// Present only in sanitized builds: the bytes the program holds allocated.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{

QString photo;
int count = 0;

// kB of the smaps_rollup line that starts with key.
long long rollup(const std::string& key)
{
    std::ifstream in("/proc/self/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    return -1;
}

// The scheduled posts the current account's schedule counts; -1 without one.
int scheduledPosts(QQuickView* window)
{
    QObject* accounts = window->rootObject()->property("accountsViewModel").value<QObject*>();
    QObject* card = accounts ? accounts->property("current").value<QObject*>() : nullptr;
    QObject* schedule = card ? card->property("scheduleViewModel").value<QObject*>() : nullptr;
    return schedule ? schedule->property("scheduledPostsCount").toInt() : -1;
}

// Seconds since the process was started: /proc/self/stat's start time
// (field 22, clock ticks after boot) against the boot clock.
double sinceStart()
{
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - std::stod(field) / sysconf(_SC_CLK_TCK);
}

double shown = 0;

QString steps(QQuickView* window)
{
    SchedulerTest::WindowDriver driver(window);
    QQuickItem* root = window->contentItem();
    if (!photo.isEmpty())
    {
        QString failure = SchedulerTest::logIn(driver, root, "erin");
        for (int i = 0; failure.isEmpty() && i < count; ++i)
            failure = SchedulerTest::schedulePhotoPost(
                driver, root, photo, QStringLiteral("Quay at noon %1").arg(i),
                QDateTime(QDate::currentDate().addDays(1 + i), QTime(12, 0)));
        if (!failure.isEmpty())
            return failure;
    }
    if (!QTest::qWaitFor([&] { return scheduledPosts(window) == count; }, 4 * SchedulerTest::kTimeout))
        return QStringLiteral("%1 posts listed, not %2").arg(scheduledPosts(window)).arg(count);
    // The window standing still with them.
    if (!driver.settle())
        return "window not drawn";
    shown = sinceStart();
    if (!driver.settle())
        return "window not drawn";
    return QString();
}

// Hides the window until its scene graph and GL context are gone, shows it
// and lets it settle after the same release a closed editor makes.
QString redrawFromScratch(QQuickView* window)
{
    auto gone = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(
        window, &QQuickWindow::sceneGraphInvalidated, window, [gone] { *gone = true; }, Qt::DirectConnection);
    window->setPersistentSceneGraph(false);
    window->setPersistentOpenGLContext(false);
    // Hiding the only window would otherwise end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    window->hide();
    if (!QTest::qWaitFor([&] { return gone->load(); }, SchedulerTest::kTimeout))
        return "the hidden window kept its scene graph";
    window->show();
    // Settling needs frames, so it waits for the window to be exposed too.
    SchedulerTest::WindowDriver driver(window);
    const bool drawn = driver.settle();
    if (drawn)
        Base::Application::releaseClosedViews();
    return drawn && driver.settle() ? QString() : "window not drawn again";
}

void driveOnceShown()
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll]
                     {
                         QQuickView* window = SchedulerTest::mainWindow();
                         if (!window || !window->isExposed())
                             return;
                         poll->stop();
                         poll->deleteLater();
                         QString failure = steps(window);
                         if (failure.isEmpty() && !photo.isEmpty() && std::getenv("POSTING_SESSION_REDRAW"))
                             failure = redrawFromScratch(window);
                         if (!failure.isEmpty())
                         {
                             std::fprintf(stderr, "posting_session: %s\n", qPrintable(failure));
                             QCoreApplication::exit(3);
                             return;
                         }
                         const struct mallinfo2 heap = mallinfo2();
                         const long long rss = rollup("Rss:"), anon = rollup("Anonymous:");
                         if (const char* path = std::getenv("POSTING_SESSION_MALLOC"))
                             if (FILE* out = std::fopen(path, "w"))
                             {
                                 malloc_info(0, out);
                                 std::fclose(out);
                             }
                         // What malloc holds free beyond that: RSS once trimmed.
                         malloc_trim(0);
                         // A sanitizer's allocator answers for malloc's counts.
                         const std::size_t used = __sanitizer_get_current_allocated_bytes
                                                      ? __sanitizer_get_current_allocated_bytes()
                                                      : heap.uordblks + heap.hblkhd;
                         if (const char* smaps = std::getenv("POSTING_SESSION_SMAPS"))
                             std::ofstream(smaps) << std::ifstream("/proc/self/smaps").rdbuf();
                         std::printf(
                             "rss %lld anon %lld file %lld used %zu free %zu trimmed %lld shown_ms %d\n", rss,
                             anon, rss - anon, used / 1024, heap.fordblks / 1024, rollup("Rss:"),
                             static_cast<int>(shown * 1000));
                         std::fflush(stdout);
                         QCoreApplication::exit(0);
                     });
    poll->start();
}

} // namespace

int main(int argc, char** argv)
{
    const bool create = argc == 4 && std::strcmp(argv[1], "create") == 0;
    if (!create && !(argc == 3 && std::strcmp(argv[1], "restart") == 0))
    {
        std::fprintf(stderr, "usage: posting_session create <photo> <count> | restart <count>\n");
        return 2;
    }
    if (create)
        photo = QString::fromLocal8Bit(argv[2]);
    count = std::atoi(argv[argc - 1]);
    qAddPreRoutine(driveOnceShown);
    char* arguments[] = {argv[0], nullptr};
    return Scheduler::run(1, arguments);
}
