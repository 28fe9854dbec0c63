/*
 * Sets up the notification views and meta types through counted MetaTypeInit objects. The object
 * that raises the count from zero loads the view resources at once and queues the type
 * registration; those built while another exists only add to the count.
 */
#include "Notification/MetaTypeInit.h"

#include <QMetaType>

#include <Base/RegistrationOrder.h>

#include "Notification/UserNotification.h"
#include "Notification/UserNotificationCenter.h"
#include "details/ViewResources.h"

namespace Notification
{

int MetaTypeInit::initCount = 0;

namespace
{

void registerNotificationMetaTypes()
{
    // Qt looks types up by their exact string, so the qualified and the short spelling each need
    // an entry.
    qRegisterMetaType<NotificationType::Type>("Notification::NotificationType::Type");
    qRegisterMetaType<NotificationType::Type>("NotificationType::Type");
    qRegisterMetaType<UserNotification*>("Notification::UserNotification*");
    qRegisterMetaType<UserNotification*>("Notification::UserNotificationViewModel *");
    qRegisterMetaType<UserNotificationCenter*>("Notification::UserNotificationCenter*");
}

} // namespace

MetaTypeInit::MetaTypeInit()
{
    if (initCount++ != 0)
        return;
    // The notification views live in the view module.
    TandrelBase::details::initViewResources();
    Base::queueRegistration(Base::RegistrationStage::Notifications, registerNotificationMetaTypes);
}

// Registrations last for the whole process.
MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace Notification
