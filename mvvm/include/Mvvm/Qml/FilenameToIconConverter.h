#pragma once

#include "Base/PropertyValueConverter.h"

namespace Mvvm
{
namespace Qml
{

// A file path or "qrc:/" address to the icon it names, as the dialog host
// reads "dialogIcon".
class FilenameToIconConverter : public Base::PropertyValueConverter
{
    Q_OBJECT

public:
    explicit FilenameToIconConverter(QObject* parent = nullptr);

    QVariant convert(const QObject* object, const QString& property, const QVariant& value) const override;
};

} // namespace Qml
} // namespace Mvvm
