// The updater's package download, driven by update_download_vs_curl.sh.
//
//   update_download <package URL> <MD5> <CA file> [folder]
//
// Offers the package through a feed file to a SoftwareUpdate::Manager in
// private user folders and downloads it as a user would: the file written
// into the update folder with its MD5 taken on the way and checked against
// the feed's. Any failure (a digest that does not match included) exits
// with 1. The log goes to the console as the program's does, so the figures
// come on a line of their own: "download <seconds> <bytes> <peak RSS in
// KiB>", the time from download() to downloadCompleted and the size of the
// file written. The user folders are made in a temporary folder, removed at
// exit unless made in the folder given: a whole-process timing then leaves
// out deleting the package, as the timed curl leaves its file.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpRequestsPool.h>
#include <velquor/http/HttpSimpleRequest.h>

#include "Base/Log.h"
#include "PrivateUserFolders.h"
#include "SoftwareUpdate/Manager.h"

namespace
{

QByteArray feed(const QString& url, const QString& md5)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
               "<title>Version 2.0.0</title><link>https://127.0.0.1/</link>"
               "<description>Bench</description><sparkle:version>2.0.0</sparkle:version>"
               "<enclosure sparkle:os=\"%1\" url=\"%2\" md5=\"%3\"/></item></channel></rss>\n")
        .arg(QStringLiteral("bench"), url, md5)
        .toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::cerr << "usage: update_download <package URL> <MD5> <CA file> [folder]" << std::endl;
        return 2;
    }
    const QString parent = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QDir::tempPath();
    QTemporaryDir home(parent + QStringLiteral("/update-download-XXXXXX"));
    if (!home.isValid())
        return 2;
    home.setAutoRemove(argc == 4);
    velquor::test::usePrivateUserFolders(home);
    QCoreApplication::setOrganizationName(QStringLiteral("Velquor Bench"));
    QCoreApplication::setApplicationName(QStringLiteral("update-download"));
    QCoreApplication application(argc, argv);
    Base::Log::initialize({});

    const QString feedFile = home.filePath(QStringLiteral("feed.xml"));
    QFile file(feedFile);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(feed(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))) < 0)
        return 2;
    file.close();

    int status = 1;
    double seconds = 0;
    qint64 bytes = -1;
    {
        velquor::http::HttpApplicationContext context([](boost::exception_ptr) {});
        context.connectionSettings()->caFile = argv[3];
        QSharedPointer<velquor::http::HttpRequestsPool> pool(new velquor::http::HttpRequestsPool(context, 4));
        SoftwareUpdate::Manager manager(QStringLiteral("bench"), QStringLiteral("Bench"),
                                        QStringLiteral("1.0.0"), QUrl::fromLocalFile(feedFile).toString(),
                                        context, pool);
        manager.setPlatform(QStringLiteral("bench"));
        manager.setProgramDirectory(home.path());
        std::chrono::steady_clock::time_point begin;
        QObject::connect(&manager, &SoftwareUpdate::Manager::updateAvailable, &manager,
                         [&]
                         {
                             begin = std::chrono::steady_clock::now();
                             manager.download();
                         });
        QObject::connect(
            &manager, &SoftwareUpdate::Manager::downloadCompleted, &manager,
            [&]
            {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                const QFileInfoList files = QDir(manager.updateDirectory()).entryInfoList(QDir::Files);
                if (files.size() == 1)
                    bytes = files.front().size();
                status = 0;
                // Stops the extraction that would follow.
                manager.cancel();
                QCoreApplication::exit();
            });
        QObject::connect(&manager, &SoftwareUpdate::Manager::updateFailed, &manager,
                         [&](SoftwareUpdate::Manager::Error error, const QString& text)
                         {
                             if (status != 0)
                                 std::cerr << "update failed: " << int(error) << " " << text.toStdString()
                                           << std::endl;
                             QCoreApplication::exit();
                         });
        QObject::connect(&manager, &SoftwareUpdate::Manager::updateNotAvailable, &manager,
                         []
                         {
                             std::cerr << "no update offered" << std::endl;
                             QCoreApplication::exit();
                         });
        // The program reaches the update host before any download, for the
        // feed, so the trust store is read by then: one request to the host
        // first keeps that one-time cost out of the download, as there.
        velquor::http::HttpSimpleRequest warmUp;
        const QUrl package(QString::fromLocal8Bit(argv[1]));
        warmUp.url = package.resolved(QUrl(QStringLiteral("/"))).toString().toStdString();
        pool->performRequest(warmUp, false);
        manager.check(false);
        QCoreApplication::exec();
    }
    Base::Log::shutdown();
    if (status != 0)
        return status;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "download " << seconds << " " << bytes << " " << usage.ru_maxrss << std::endl;
    return 0;
}
