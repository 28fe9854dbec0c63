/*
 * Answers with the name, version and company set on the running Qt application, plus the current
 * year; a non-empty m_stage follows the version after a space.
 */
#include "Gui/About.h"

#include <QCoreApplication>
#include <QDate>

namespace Gui
{

QString About::name() const
{
    return QCoreApplication::applicationName();
}

QString About::version() const
{
    const QString version = QCoreApplication::applicationVersion();
    return m_stage.isEmpty() ? version : version + QLatin1Char(' ') + m_stage;
}

QString About::years() const
{
    return QString::number(QDate::currentDate().year());
}

QString About::company() const
{
    return QCoreApplication::organizationName();
}

} // namespace Gui
