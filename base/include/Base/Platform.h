#pragma once

// Which system, distribution and processor the application runs on, and the
// words it sends to its web services; also the QML singleton Platform.

#include <QObject>
#include <QString>

namespace Base
{

class Platform : public QObject
{
    Q_OBJECT
public:
    enum Architecture
    {
        UnknownArchitecture = 0,
        X86 = 1,
        X64 = 2
    };
    Q_ENUM(Architecture)

    enum WindowsVersion
    {
        UnknownWindowsVersion = 0,
        WindowsXP = 1,
        WindowsVista = 2,
        Windows7 = 3,
        Windows8 = 4,
        Windows10 = 5
    };
    Q_ENUM(WindowsVersion)

    enum MacVersion
    {
        UnknownMacVersion = 0,
        Mac10_6 = 1,
        Mac10_7 = 2,
        Mac10_8 = 3,
        Mac10_9 = 4,
        Mac10_10 = 5
    };
    Q_ENUM(MacVersion)

    explicit Platform(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static bool isWindows();
    Q_INVOKABLE static bool isMac();
    Q_INVOKABLE static bool isLinux();
    Q_INVOKABLE static bool isUbuntu();
    Q_INVOKABLE static bool isDebian();
    Q_INVOKABLE static bool isFedora();
    Q_INVOKABLE static WindowsVersion windowsVersion();
    Q_INVOKABLE static MacVersion macVersion();
    Q_INVOKABLE static Architecture architecture();
    Q_INVOKABLE static QString os();
    Q_INVOKABLE static QString platform();

    // The ID of an os-release file ("debian"), empty when it has none.
    static QString distributionId(const QString& osReleasePath);
};

} // namespace Base
