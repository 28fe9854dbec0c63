/*
 * Turns a file path or a qrc:/ address into a QIcon, rewriting the address to the :/ form that
 * QIcon opens.
 */
#include "Mvvm/Qml/FilenameToIconConverter.h"

#include <QIcon>

namespace Mvvm
{
namespace Qml
{

FilenameToIconConverter::FilenameToIconConverter(QObject* parent) : Base::PropertyValueConverter(parent) {}

QVariant FilenameToIconConverter::convert(const QObject*, const QString&, const QVariant& value) const
{
    QString path = value.toString();
    return QIcon(path.replace(QStringLiteral("qrc:/"), QStringLiteral(":/")));
}

} // namespace Qml
} // namespace Mvvm
