/*
 * Returns the value unchanged in both directions, which makes it the neutral converter
 * PropertyBinding falls back on when given none.
 */
#include <Base/PropertyValueConverter.h>

namespace Base
{

PropertyValueConverter::PropertyValueConverter(QObject* parent) : QObject(parent) {}

QVariant PropertyValueConverter::convert(const QObject*, const QString&, const QVariant& value) const
{
    return value;
}

QVariant PropertyValueConverter::convertBack(QObject*, const QString&, const QVariant& value) const
{
    return value;
}

} // namespace Base
