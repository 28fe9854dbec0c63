/*
 * Makes the library's types known to Qt's meta-type system and to QML under one module name.
 * Constructing the first MetaTypeInit object hands registerModule() to queueRegistration(), which
 * runs it in stage order with the other queued routines once an application object exists. Further
 * objects only raise the shared count.
 */
#include "Base/Qml/MetaTypeInit.h"

#include <QQmlEngine>
#include <QQuickImageProvider>

#include "Base/Action.h"
#include "Base/FileSystem.h"
#include "Base/NetworkReachability.h"
#include "Base/NotifyListModel.h"
#include "Base/NotifySelectionModel.h"
#include "Base/Platform.h"
#include "Base/Qml/Screen.h"
#include "Base/Qml/SignalReturnValue.h"
#include "Base/RegistrationOrder.h"
#include "Base/Sandbox.h"
#include "Base/Transform.h"
#include "Base/Version.h"

namespace Base
{
namespace Qml
{

namespace
{

const char* const kUri = "velquor.base";

// Stateless helpers: one object per engine, owned by the engine.
template <class T> QObject* newSingleton(QQmlEngine*, QJSEngine*)
{
    return new T();
}

QObject* reachabilitySingleton(QQmlEngine*, QJSEngine*)
{
    // May be null, in which case the engine is given no object. Without the explicit ownership an
    // engine could delete the monitor while others still use it.
    NetworkReachability* monitor = NetworkReachability::instance();
    // Shared by every engine; the program owns it.
    if (monitor)
        QQmlEngine::setObjectOwnership(monitor, QQmlEngine::CppOwnership);
    return monitor;
}

void registerModule()
{
    // Pulls the resource object into programs that link the library statically.
    qInitResources_baseqml();

    // The string is the name under which the type can be looked up at run time, so it has to match
    // the spelling used there.
    qRegisterMetaType<QQuickImageProvider*>("QQuickImageProvider*");
    qRegisterMetaType<FileSystem::Location>("Base::FileSystem::Location");
    qmlRegisterSingletonType<Platform>(kUri, 1, 0, "Platform", newSingleton<Platform>);
    qmlRegisterSingletonType<Sandbox>(kUri, 1, 0, "Sandbox", newSingleton<Sandbox>);
    qmlRegisterSingletonType<Version>(kUri, 1, 0, "Version", newSingleton<Version>);
    qmlRegisterSingletonType<FileSystem>(kUri, 1, 0, "FileSystem", newSingleton<FileSystem>);
    qmlRegisterSingletonType<Transform>(kUri, 1, 0, "Transform", newSingleton<Transform>);
    qmlRegisterSingletonType<NetworkReachability>(kUri, 1, 0, "NetworkReachability", reachabilitySingleton);
    // Uncreatable types can be named in QML, for example to reach their enums, but trying to
    // instantiate one fails with the given message.
    qmlRegisterUncreatableType<Action>(kUri, 1, 0, "Action", QStringLiteral("Cant'create Base::Action!"));
    qmlRegisterUncreatableType<NotifyListModel>(kUri, 1, 0, "NotifyListModel",
                                                QStringLiteral("Cant'create Base::NotifyListModel!"));
    qmlRegisterUncreatableType<NotifySelectionModel>(
        kUri, 1, 0, "NotifySelectionModel", QStringLiteral("Cant'create Base::NotifySelectionModel!"));
    qmlRegisterType<Screen>(kUri, 1, 0, "Screen");
    qmlRegisterType<SignalReturnValue>(kUri, 1, 0, "SignalReturnValue");
}

} // namespace

// Constant initialisation sets this to zero before constructors of static objects run, so a static
// MetaTypeInit in another source file can count on it.
int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    // The old value decides: the first object sees 0 and queues the routine, the second sees 1 and
    // returns.
    if (initCount++ != 0)
        return;
    // Runs inside the application object's constructor (or at once when one
    // exists already).
    queueRegistration(RegistrationStage::Framework, registerModule);
}

MetaTypeInit::~MetaTypeInit()
{
    // Lowers the count only; the registered types stay registered.
    --initCount;
}

} // namespace Qml
} // namespace Base
