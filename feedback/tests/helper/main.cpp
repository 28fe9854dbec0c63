// A second process for the feedback tests: one that crashes through the
// crash handler, and one that sends an analytics hit as another run of the
// same application.
//   crash <organization> <application>
//   analytics <organization> <application> <collector>

#include <sys/resource.h>

#include <cstdlib>

#include <QCoreApplication>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpRequestsPool.h>

#include "Base/CrashReport.h"
#include "Feedback/Analytics.h"

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(argv[2]));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[3]));
    QCoreApplication application(argc, argv);
    const QByteArray command(argv[1]);

    if (command == "crash")
    {
        // No core file from the deliberate crash.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        Base::Windows::WinCoreDump::initialize();
        void (*volatile abortNow)() = std::abort;
        abortNow();
    }
    if (command == "analytics" && argc > 4)
    {
        velquor::http::HttpApplicationContext context([](boost::exception_ptr) {});
        QSharedPointer<velquor::http::HttpRequestsPool> pool(
            new velquor::http::HttpRequestsPool(context, 20));
        Feedback::Endpoints endpoints;
        endpoints.analyticsCollector = QString::fromLocal8Bit(argv[4]);
        const auto analytics = Feedback::Analytics::initialize(
            pool, "UA-1234-5", "Tandrel Scheduler", "1.0", Feedback::Analytics::VelquorBackend, endpoints);
        analytics->addEvent("Application", "Run", "", boost::none, false);
        return 0;
    }
    return 2;
}
