#include "Feedback/Communication.h"

#include <QCoreApplication>

#include "Base/Platform.h"
#include "Feedback/Links.h"
#include "details/Feedback.h"

namespace Feedback
{

QString Communication::systemBlock()
{
    return QStringLiteral("\n\nApplication Name: ") + QCoreApplication::applicationName() +
           QStringLiteral("\nApplication Version: ") + QCoreApplication::applicationVersion() +
           QStringLiteral("\nOperating System: ") + Base::Platform::platform();
}

QString Communication::mailLink(const QString& subject, const QString& text)
{
    // One substitution pass: "%20" inside the encoded texts is no placeholder.
    return (Links::instance()->mailSupport() + QStringLiteral("?subject=%1&body=%2"))
        .arg(details::encodeUrl(subject), details::encodeUrl(text + systemBlock()));
}

namespace
{

void send(const QString& subject, const QString& text)
{
    // The program installs its link table first thing; without one there is nowhere to write to.
    const Links* links = Links::instance();
    if (!links)
        return;
    if (!details::openLink(Communication::mailLink(subject, text)))
        details::openLink(links->webFeedbackUrl());
}

} // namespace

void Communication::reportProblem(const QString& title, const QString& description)
{
    send(QStringLiteral("(Problem) ") + title, description);
}

void Communication::leaveFeedback(const QString& text)
{
    send(QStringLiteral("Feedback"), text);
}

void Communication::askQuestion(const QString& text)
{
    send(QStringLiteral("Question"), text);
}

} // namespace Feedback
