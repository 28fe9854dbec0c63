/*
 * Builds the form POST requests for feedback and problem reports without sending them. Both public
 * methods add the submitting application's details to the text, percent-encode it and pass
 * "name=value" fields to formRequest(), which joins them into the body.
 */
#include "Feedback/Format.h"

#include <QCoreApplication>
#include <QStringList>

#include <velquor/http/HttpSimpleRequest.h>

#include "Base/Platform.h"
#include "details/Feedback.h"

namespace Feedback
{

namespace
{

QString submitSource()
{
    return QStringLiteral("%1 %2 %3")
        .arg(QCoreApplication::applicationName())
        .arg(QCoreApplication::applicationVersion())
        .arg(Base::Platform::platform());
}

QString submittedText(const QString& text)
{
    return text + QStringLiteral("\n\nSubmited from: ") + submitSource();
}

// Joins the fields as they come, so values must be encoded beforehand: a bare & inside one would
// start another field. For example, "email=a%40b" and "score=5" become "email=a%40b&score=5".
velquor::http::HttpSimpleRequest formRequest(const QStringList& fields, const QByteArray& url)
{
    velquor::http::HttpSimpleRequest request;
    request.url = url.toStdString();
    request.method = boost::beast::http::verb::post;
    request.headers.items = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.content = fields.join(QLatin1Char('&')).toStdString();
    return request;
}

} // namespace

velquor::http::HttpSimpleRequest Format::createRequest(const QString& email, const QString& text,
                                                       const QString& section, int score,
                                                       const QByteArray& url)
{
    // The source line is added before encoding, so its line breaks and spaces are encoded along
    // with the user's text.
    return formRequest({QStringLiteral("email=") + details::encodeUrl(email),
                        QStringLiteral("text=") + details::encodeUrl(submittedText(text)),
                        QStringLiteral("section=") + section,
                        QStringLiteral("score=") + QString::number(score)},
                       url);
}

velquor::http::HttpSimpleRequest Format::createReportRequest(const QString& email, const QString& text,
                                                             const QString& section, const QString& report,
                                                             const QByteArray& url)
{
    // The report block follows the user's text, and submittedText() then puts the source line
    // after both. This form carries no score field.
    const QString block =
        QStringLiteral("\n\n[Generated problem report] \nProblem report: %1 \n [End of the problem report]\n")
            .arg(report);
    return formRequest({QStringLiteral("email=") + details::encodeUrl(email),
                        QStringLiteral("text=") + details::encodeUrl(submittedText(text + block)),
                        QStringLiteral("section=") + section},
                       url);
}

} // namespace Feedback
