#pragma once

#include <QObject>

#include <Base/PropertyChangedSignalArgs.h>

namespace Base
{

// A Qt object that announces its property changes by name, with old and new
// value, so a list model refreshes exactly the changed role.
class NotifyObject : public QObject
{
    Q_OBJECT

public:
    explicit NotifyObject(QObject* parent = nullptr);

    // Emits propertyChanged once; whether anything changed is the caller's call.
    void emitPropertyChanged(const QString& property, const QVariant& value, const QVariant& oldValue);

signals:
    void propertyChanged(const Base::PropertyChangedSignalArgs& args);
    // Asks views to show the whole object again.
    void updateRequested();
};

} // namespace Base
