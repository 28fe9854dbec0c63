#pragma once

#include <QObject>
#include <QVariant>

namespace Base
{

// Turns values on their way through a PropertyBinding. The base passes them
// unchanged; an invalid result suppresses the write.
class PropertyValueConverter : public QObject
{
    Q_OBJECT

public:
    explicit PropertyValueConverter(QObject* parent = nullptr);

    // Source value to be written into property of object, the destination.
    virtual QVariant convert(const QObject* object, const QString& property, const QVariant& value) const;
    // Destination value to be written into property of object, the source.
    virtual QVariant convertBack(QObject* object, const QString& property, const QVariant& value) const;
};

} // namespace Base
