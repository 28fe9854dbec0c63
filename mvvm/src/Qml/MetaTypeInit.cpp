/*
 * Queues the registration of the Dialog type and its enums for QML and the meta-type system when a
 * MetaTypeInit is made while no other exists.
 */
#include "Mvvm/Qml/MetaTypeInit.h"

#include <QQmlEngine>
#include <QQuickImageProvider>

#include <Base/RegistrationOrder.h>

#include "Mvvm/Qml/Dialog.h"

namespace Mvvm
{
namespace Qml
{

namespace
{

void registerTypes()
{
    qRegisterMetaType<QQuickImageProvider*>("QQuickImageProvider*");
    qRegisterMetaType<Dialog::IconType>("Mvvm::Qml::Dialog::IconType");
    qRegisterMetaType<Dialog::DialogType>("Mvvm::Qml::Dialog::DialogType");
    qmlRegisterType<Dialog>("velquor.mvvm", 1, 0, "Dialog");
}

} // namespace

int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    // The old count decides: 0 queues the registration, 1 or more skips it.
    if (initCount++ == 0)
        Base::queueRegistration(Base::RegistrationStage::Mvvm, registerTypes);
}

MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace Qml
} // namespace Mvvm
