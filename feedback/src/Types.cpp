/*
 * Registers the feedback value types by name, so they can travel in QVariant and queued signals.
 */
#include "Feedback/Types.h"

namespace Feedback
{

int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    if (initCount++ != 0)
        return;
    // type() gives 0 for an unknown name, so a type already registered is left alone.
    if (!QMetaType::type("Feedback::Ad"))
        qRegisterMetaType<Ad>("Feedback::Ad");
    if (!QMetaType::type("Feedback::MessageAction"))
        qRegisterMetaType<MessageAction>("Feedback::MessageAction");
    if (!QMetaType::type("Feedback::Message"))
        qRegisterMetaType<Message>("Feedback::Message");
}

// Registrations last for the whole process.
MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace Feedback
