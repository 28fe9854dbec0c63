// Per-user folders of a test run: configuration, data, cache and the private
// runtime folder, all under one temporary directory, so that nothing of the
// user's is read or written. Set before the application object: QSettings
// and QStandardPaths read them once per process.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace velquor
{
namespace test
{

inline void usePrivateUserFolders(const QTemporaryDir& home)
{
    const struct
    {
        const char* variable;
        const char* folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CACHE_HOME", "cache"},
                   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& entry : folders)
    {
        const QString path = home.filePath(QString::fromLatin1(entry.folder));
        QDir().mkpath(path);
        // Qt wants the runtime folder private and warns otherwise.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(entry.variable, QFile::encodeName(path));
    }
}

} // namespace test
} // namespace velquor
