#pragma once

// The addresses of the services the feedback classes call, read once at
// start from the settings group "Endpoints". The maker's services have no
// built-in address: while a key is empty that service is off. Google's
// collector is no setting: the program never selects that backend. (The
// feedback form's address belongs to the link table.)

#include <QString>

class QSettings;

namespace Feedback
{

struct Endpoints
{
    // The maker's services; empty means off.
    QString analyticsCollector; // "Endpoints/analyticsCollector"
    QString messageFeed;        // "Endpoints/messageFeed"
    // Google's public collector, for a caller that selects its backend.
    QString googleAnalyticsCollector = QStringLiteral("http://www.google-analytics.com/collect");

    // Missing keys keep the defaults above.
    static Endpoints read(const QSettings& settings);
    // From the application's own settings.
    static Endpoints read();
};

} // namespace Feedback
