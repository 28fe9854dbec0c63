#pragma once

// One card of the in-app notification stack: a typed message with a title,
// a description and at most one action button. Immutable once built; always
// owned through a QSharedPointer (create()).

#include <memory>

#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <boost/optional/optional.hpp>

#include <Gui/SystemNotificationCenter.h>

#include <Notification/MetaTypeInit.h>

namespace Base
{
class Action;
}

namespace Notification
{

namespace NotificationType
{
Q_NAMESPACE

enum Type : quint8
{
    Web = 0,
    Information = 1,
    Done = 2,
    Error = 3
};
Q_ENUM_NS(Type)

} // namespace NotificationType

// The optional button: its caption and what it triggers. Owns the action.
struct UserNotificationAction
{
    UserNotificationAction() = default;
    UserNotificationAction(QString text, std::unique_ptr<Base::Action> action, bool closeOnTrigger);
    UserNotificationAction(UserNotificationAction&&) noexcept;
    UserNotificationAction& operator=(UserNotificationAction&&) noexcept;
    ~UserNotificationAction();

    QString text;
    std::unique_ptr<Base::Action> action;
    bool closeOnTrigger = false;
};

struct UserNotificationParams
{
    NotificationType::Type type = NotificationType::Information;
    QString title;
    QString description;
    bool pin = false;
    boost::optional<UserNotificationAction> action;
};

class UserNotification : public QObject, public QEnableSharedFromThis<UserNotification>
{
    Q_OBJECT
    Q_PROPERTY(quint8 type READ type CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString actionText READ actionText CONSTANT)
    Q_PROPERTY(Base::Action* action READ action CONSTANT)
    Q_PROPERTY(bool pin READ isPinned CONSTANT)

public:
    // Takes the texts and the action object out of params.
    explicit UserNotification(UserNotificationParams&& params, QObject* parent = nullptr);
    ~UserNotification() override;

    static QSharedPointer<UserNotification> create(UserNotificationParams&& params);

    quint8 type() const { return type_; }
    QString title() const { return title_; }
    QString description() const { return description_; }
    QString actionText() const { return actionText_; }
    Base::Action* action() const { return action_.get(); }
    bool isPinned() const { return pin_; }
    bool closesOnTrigger() const { return closeOnTrigger_; }

    // The record for the desktop's notification service.
    Gui::SystemNotification systemNotification() const;

    // Asks to close with "CloseClicked"; the card stays listed until the
    // view answers with closeTriggered().
    Q_INVOKABLE void close();

public slots:
    void forceClose();

signals:
    // "CloseClicked", "ForceClosed", "ActionTriggered" or "TimerEnd".
    void aboutToClose(const QString& reason);
    // Emitted by the view once the card has faded out.
    void closeTriggered();

private:
    quint8 type_;
    bool pin_;
    bool closeOnTrigger_ = false;
    QString title_;
    QString description_;
    QString actionText_;
    std::unique_ptr<Base::Action> action_;
};

} // namespace Notification
