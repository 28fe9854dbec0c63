#pragma once

// What the feedback classes share in private: their log channel, the one
// percent-encoding of values in hits, forms and mail links, and opening a
// link in the desktop's program for it.

#include <QString>

namespace Feedback
{

// The log channel "Feedback", registered at info before main runs.
struct FeedbackChannel
{
    static const char* name() { return "Feedback"; }
};

namespace details
{

// UTF-8 bytes, every one but A-Z a-z 0-9 - . _ ~ as %XX (upper case); a
// space gives %20.
QString encodeUrl(const QString& value);

// Parsed in tolerant mode; false when no program took it.
bool openLink(const QString& link);

} // namespace details
} // namespace Feedback
