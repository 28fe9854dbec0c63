#pragma once

// What the updater's tests share: the HTTP context and request pool as main
// makes them, trusting the kit's test authority; fixtures; waits that keep
// the event loop running.

#include <functional>
#include <memory>
#include <ostream>

#include <QByteArray>
#include <QFile>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "Base/Shell.h"

#include <unistd.h>

namespace velquor
{
namespace http
{
class HttpApplicationContext;
class HttpRequestsPool;
} // namespace http
} // namespace velquor

// Readable failure output.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace SoftwareUpdate
{
namespace test
{

// Runs the event loop until the condition holds; false after the bound
// (30 s unless given).
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000);

// A file below tests/fixtures; empty when missing.
QByteArray fixture(const QString& name);

// Writes the file, making its folders; permissions only when given. A
// failure fails the calling test.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {});

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);

class Network
{
public:
    Network();
    ~Network();

    velquor::http::HttpApplicationContext& context() { return *context_; }
    QSharedPointer<velquor::http::HttpRequestsPool> pool() const { return pool_; }

private:
    std::unique_ptr<velquor::http::HttpApplicationContext> context_;
    QSharedPointer<velquor::http::HttpRequestsPool> pool_;
};

} // namespace test
} // namespace SoftwareUpdate
