#pragma once

// The maker's announcements: the message feed is downloaded a while after
// start and again after each attempt; messages for this platform, date and
// version that were never shown (or are permanent) are emitted once per
// download. One centre per process, made by initialize().

#include <chrono>
#include <memory>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "Feedback/Types.h"

namespace velquor
{
namespace http
{
class HttpRequestsPool;
}
} // namespace velquor

namespace Feedback
{

// When the message centre downloads.
struct MessageCenterTiming
{
    std::chrono::milliseconds firstDownload{30000};
    // From the end of one attempt to the next.
    std::chrono::milliseconds period{21600000};
    // An attempt still unanswered after this counts as failed, so a
    // request that never ends cannot stop the cycle.
    std::chrono::milliseconds requestTimeout{300000};
};

class MessageCenter : public QObject
{
    Q_OBJECT
public:
    using Timing = MessageCenterTiming;

    // Publishes the new centre as the instance (an earlier one is not
    // deleted). An empty feed address leaves the centre idle, with one log
    // line. The application id is kept for the record only.
    static QSharedPointer<MessageCenter> initialize(QSharedPointer<velquor::http::HttpRequestsPool> pool,
                                                    const QString& applicationId,
                                                    const QString& applicationVersion, const QString& feedUrl,
                                                    const Timing& timing = Timing());
    // Null unless an owner of the published centre lives.
    static MessageCenter* instance();

    ~MessageCenter() override;

    // The messages of a feed document meant for this platform, version and
    // time, in document order. Actions whose address is not http or https
    // are dropped; a message whose date bounds do not read as RFC 2822 is
    // dropped.
    static QList<Message> extractMessages(const QByteArray& document, const QString& applicationVersion,
                                          const QString& platform, const QDateTime& now);

public slots:
    // Starts one download of the feed; nothing while one is under way.
    void reload();

signals:
    void messageReceived(const Feedback::Message& message);

private:
    MessageCenter(QSharedPointer<velquor::http::HttpRequestsPool> pool, const QString& applicationId,
                  const QString& applicationVersion, const QString& feedUrl, const Timing& timing);

    void finishAttempt(quint64 attempt, bool ok, const QList<Message>& messages);
    void processMessages(const QList<Message>& messages);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Feedback
