/*
 * Gives the updater's tests file helpers, an event-loop wait and an HTTP context with the request
 * pool built on it. The read helpers return empty bytes on failure, so a missing file and an empty
 * one look the same to a test.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpRequestsPool.h>
#include <velquor/testkit/TestCertificates.h>

namespace SoftwareUpdate
{
namespace test
{

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(VELQUOR_SOFTWAREUPDATE_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE leaves only this function, so the calling test runs on after the failure is
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        QFile::setPermissions(path, permissions);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Network::Network()
    : context_(std::make_unique<velquor::http::HttpApplicationContext>([](boost::exception_ptr) {}))
{
    context_->connectionSettings()->caFile = velquor::testkit::TestCertificates::instance().caFile();
    pool_.reset(new velquor::http::HttpRequestsPool(*context_, 4));
}

Network::~Network()
{
    // The pool was built on a reference to the context, so it is released first. Copies taken from
    // pool() must be gone by then, or they keep it alive past the context.
    pool_.reset();
    context_.reset();
}

} // namespace test
} // namespace SoftwareUpdate
