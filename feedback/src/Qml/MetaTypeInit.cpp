/*
 * Makes the feedback types known to the meta-type system and to QML. The first live MetaTypeInit
 * queues registerModule(), which runs at the Feedback registration stage; further objects only
 * raise the count.
 */
#include "Feedback/Qml/MetaTypeInit.h"

#include <QQmlEngine>

#include <Base/RegistrationOrder.h>

#include "Feedback/Analytics.h"
#include "Feedback/UrlParams.h"

namespace Feedback
{
namespace Qml
{

namespace
{

const char* const kUri = "velquor.feedback";

void registerModule()
{
    // QML passes a number where addEvent takes an optional value.
    qRegisterMetaType<boost::optional<int>>("boost::optional<int>");
    // A QML number may arrive as int or as double, so each needs its own converter. The double one
    // cuts off the fraction: 2.9 becomes 2.
    QMetaType::registerConverter<int, boost::optional<int>>([](int value)
                                                            { return boost::optional<int>(value); });
    QMetaType::registerConverter<double, boost::optional<int>>([](double value)
                                                               { return boost::optional<int>(int(value)); });
    qRegisterMetaType<Analytics::Backends>("Feedback::Analytics::Backends");
    qRegisterMetaType<UrlParams::Options>("Feedback::UrlParams::Options");

    // QML can use the type's enums and the instances it is given, but an attempt to create one
    // fails with this text.
    qmlRegisterUncreatableType<Analytics>(kUri, 1, 0, "Analytics",
                                          QStringLiteral("Analytics is made by the application"));
    qmlRegisterUncreatableType<UrlParams>(kUri, 1, 0, "UrlParams",
                                          QStringLiteral("UrlParams is made by the application"));
}

} // namespace

// Set before any constructor of a static object runs, so their order does not matter.
int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    if (initCount++ != 0)
        return;
    // Runs inside the application object's constructor (or at once when one
    // exists already).
    Base::queueRegistration(Base::RegistrationStage::Feedback, registerModule);
}

MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace Qml
} // namespace Feedback
