#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

namespace Base
{

// Answers the views' requests for access to a resource. Access is always
// granted; the first request loads the stored grants (the settings group
// "Sandbox/resources", keys the Base64 of the UTF-8 path) once per process.
class Sandbox : public QObject
{
    Q_OBJECT

public:
    explicit Sandbox(QObject* parent = nullptr);

    Q_INVOKABLE static bool startAccessingResource(const QString& resource);
    Q_INVOKABLE static void stopAccessingResource(const QString& resource);

    // The grants loaded by the first request, by path; empty before it.
    static QMap<QString, QByteArray> grants();
};

} // namespace Base
