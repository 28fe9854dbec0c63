#pragma once

// The process-wide owner of the in-app notifications: the stack's list
// (newest first), caller keys, the close timer of unpinned cards, delivery
// to the desktop's service, the sound, and analytics of every show, close
// and action. GUI thread only; QML sees it as the singleton
// "UserNotificationCenter" of "velquor.notification" 1.0.

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

#include <Feedback/Types.h>

#include <Notification/SoundPlayer.h>
#include <Notification/UserNotification.h>

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace Notification
{

class UserNotificationCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Base::NotifyListModel* userNotificationList READ userNotificationList CONSTANT)

public:
    // Builds the centre and publishes it as the instance while the returned
    // owner lives; the sound plays through that player.
    static QSharedPointer<UserNotificationCenter> initialize(SoundPlayer sound = SoundPlayer());
    static UserNotificationCenter* instance();

    ~UserNotificationCenter() override;

    // key may be empty: then nothing is mapped.
    void pushNotification(const QSharedPointer<UserNotification>& notification, const QString& key);
    bool contains(const QString& key) const;
    void closeNotification(const QString& key);

    bool isSystemNotificationEnabled() const { return systemEnabled_; }
    // Only while the desktop's service is available.
    void setSystemNotificationsEnabled(bool on);
    bool isNotificationSoundEnabled() const { return soundEnabled_; }
    void setNotificationSoundEnabled(bool on);
    // An empty path plays nothing.
    void setAudioFilePath(const QString& path);

    // How long an unpinned card stays; ten seconds unless a test says otherwise.
    void setCloseDelay(int milliseconds) { closeDelay_ = milliseconds; }

    Base::NotifyListModel* userNotificationList() const { return model_; }
    Base::NotifyList* notifications() const { return list_; }

    // QML's singleton provider.
    static void registerQmlTypes();

public slots:
    void onMessageReceived(const Feedback::Message& message);

protected slots:
    void notificationAboutToClose(const QString& reason);
    void notificationCloseTriggered();
    void notificationActionTriggered();

private:
    explicit UserNotificationCenter(SoundPlayer sound);

    void connectNotification(const QSharedPointer<UserNotification>& notification);
    void disconnectNotification(const QSharedPointer<UserNotification>& notification);
    QString createNotificationAnalytics(const UserNotification& notification, const QString& key,
                                        bool system) const;
    // The listed notification whose object is this one, else null.
    QSharedPointer<UserNotification> listed(QObject* object) const;
    QString keyOf(const UserNotification* notification) const;

    Base::NotifyList* list_;
    Base::NotifyListModel* model_;
    QHash<QString, QWeakPointer<UserNotification>> keys_;
    SoundPlayer sound_;
    QString audioFilePath_;
    bool systemEnabled_ = false;
    bool soundEnabled_ = false;
    int closeDelay_ = 10000;
};

} // namespace Notification
