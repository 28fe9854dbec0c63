/*
 * Models one notification: its texts, pin flag and optional action. The constructor takes the
 * contents out of the parameters, and every way of closing emits aboutToClose with a reason. That
 * signal is only a request: the centre drops the notification from its list when closeTriggered
 * arrives.
 */
#include "Notification/UserNotification.h"

#include <utility>

#include <Base/Action.h>

namespace Notification
{

UserNotificationAction::UserNotificationAction(QString text, std::unique_ptr<Base::Action> action,
                                               bool closeOnTrigger)
    : text(std::move(text)), action(std::move(action)), closeOnTrigger(closeOnTrigger)
{
}

// Defined here because destroying or replacing the unique_ptr needs the complete Base::Action
// type.
UserNotificationAction::UserNotificationAction(UserNotificationAction&&) noexcept = default;
UserNotificationAction& UserNotificationAction::operator=(UserNotificationAction&&) noexcept = default;
UserNotificationAction::~UserNotificationAction() = default;

UserNotification::UserNotification(UserNotificationParams&& params, QObject* parent)
    : QObject(parent), type_(params.type), pin_(params.pin), title_(std::move(params.title)),
      description_(std::move(params.description))
{
    // Clearing leaves the caller's strings empty for certain, whatever the move left in them.
    params.title.clear();
    params.description.clear();
    if (params.action)
    {
        actionText_ = std::move(params.action->text);
        params.action->text.clear();
        action_ = std::move(params.action->action);
        closeOnTrigger_ = params.action->closeOnTrigger;
    }
    // Made before the centre connects its own handler: a trigger asks to
    // close first and only then reaches the centre.
    if (closeOnTrigger_ && action_)
        connect(action_.get(), &Base::Action::triggered, this,
                [this] { emit aboutToClose(QStringLiteral("ActionTriggered")); });
}

UserNotification::~UserNotification() = default;

// No parent is passed, so the shared pointer alone decides the lifetime; a QObject parent would
// delete the object a second time.
QSharedPointer<UserNotification> UserNotification::create(UserNotificationParams&& params)
{
    return QSharedPointer<UserNotification>::create(std::move(params));
}

Gui::SystemNotification UserNotification::systemNotification() const
{
    Gui::SystemNotification notification;
    notification.title = title_;
    notification.informativeText = description_;
    return notification;
}

void UserNotification::close()
{
    emit aboutToClose(QStringLiteral("CloseClicked"));
}

// Differs from close() only in the reason, which ends up in the centre's "Close" event.
void UserNotification::forceClose()
{
    emit aboutToClose(QStringLiteral("ForceClosed"));
}

} // namespace Notification
