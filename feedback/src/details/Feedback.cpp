/*
 * Thin wrappers over Qt. Percent-encoded output is plain ASCII, so reading it as Latin-1 loses
 * nothing.
 */
#include "details/Feedback.h"

#include <QDesktopServices>
#include <QUrl>

namespace Feedback
{
namespace details
{

QString encodeUrl(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool openLink(const QString& link)
{
    return QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

} // namespace details
} // namespace Feedback
