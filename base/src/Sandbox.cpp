#include <Base/Sandbox.h>

#include <QSettings>

namespace Base
{
namespace
{

// Filled by the first request and never again: the grants do not change
// while the program runs.
struct Grants
{
    bool loaded = false;
    QMap<QString, QByteArray> byPath;
};

Grants& grantTable()
{
    static Grants grants;
    return grants;
}

} // namespace

Sandbox::Sandbox(QObject* parent) : QObject(parent) {}

bool Sandbox::startAccessingResource(const QString&)
{
    Grants& grants = grantTable();
    if (grants.loaded)
        return true;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Sandbox/resources"));
    // Every key below the group: a Base64 key may hold "/", which the
    // settings store as a group of its own.
    for (const QString& key : settings.allKeys())
    {
        // The path ends at the first zero byte, as the grant was written.
        const QByteArray path = QByteArray::fromBase64(key.toLatin1());
        grants.byPath.insert(QString::fromUtf8(path.constData()), settings.value(key).toByteArray());
    }
    settings.endGroup();
    grants.loaded = true;
    return true;
}

void Sandbox::stopAccessingResource(const QString&) {}

QMap<QString, QByteArray> Sandbox::grants()
{
    return grantTable().byPath;
}

} // namespace Base
