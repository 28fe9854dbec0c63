#pragma once

// The form-encoded POST requests of the feedback screen: plain feedback with
// a score, or a problem report with its generated report block. The caller
// sends them.

#include <QByteArray>
#include <QString>

namespace velquor
{
namespace http
{
struct HttpSimpleRequest;
}
} // namespace velquor

namespace Feedback
{

class Format
{
public:
    // Fields email, text, section and score.
    static velquor::http::HttpSimpleRequest createRequest(const QString& email, const QString& text,
                                                          const QString& section, int score,
                                                          const QByteArray& url);
    // Fields email, text (with the report block) and section.
    static velquor::http::HttpSimpleRequest createReportRequest(const QString& email, const QString& text,
                                                                const QString& section, const QString& report,
                                                                const QByteArray& url);

private:
    Format() = delete;
};

} // namespace Feedback
