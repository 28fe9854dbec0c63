#pragma once

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

namespace Base
{
namespace Qml
{

// A named-value box passed as a signal argument: the QML handler calls set(),
// the emitter reads the values with get() once the emission returns.
class SignalReturnValue : public QObject
{
    Q_OBJECT

public:
    explicit SignalReturnValue(QObject* parent = nullptr);

    Q_INVOKABLE void set(const QString& key, const QVariant& value);
    // Invalid when nothing is stored under key.
    Q_INVOKABLE QVariant get(const QString& key) const;
    Q_INVOKABLE void reset();

private:
    QSharedPointer<QMap<QString, QVariant>> m_values;
};

} // namespace Qml
} // namespace Base
