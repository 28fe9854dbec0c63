/*
 * Stands in for three of Qt's registration functions so that each call can be noted on its way
 * through. A replacement runs Qt's own definition first, then, if it is the outermost one on its
 * thread, describes the call and passes it to record(). That adds the phase and the calling file,
 * appends the call to the shared list and hands it to the sink, if one is set. One mutex guards
 * both the list and the sink pointer.
 */
#include "RegistrationRecorder.h"

#include <dlfcn.h>

#include <mutex>

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QQmlEngine>
#include <QtQml/qqmlprivate.h>

namespace RegistrationRecorder
{

namespace
{

// Never destroyed: a QML loader thread may still record while the main
// thread runs the static destructors at exit.
std::mutex& callsMutex()
{
    // Built on first use, so registrations made by other files' static constructors work whatever
    // the initialisation order.
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<Call>& calls()
{
    static auto* all = new std::vector<Call>;
    return *all;
}

Sink& sink()
{
    static Sink current = nullptr;
    return current;
}

// Qt's definition, the one after ours in the lookup order.
template <class Function> Function next(const char* symbol)
{
    // RTLD_NEXT skips the object holding this code; a default lookup could find our own definition
    // and recurse without end.
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found)
        qFatal("registration recorder: %s not found", symbol);
    return reinterpret_cast<Function>(found);
}

std::string phase()
{
    // Also the answer once the application object has been destroyed, as instance() is null again
    // then.
    if (!QCoreApplication::instance())
        return "static";
    return QCoreApplication::startingUp() ? "construction" : "main";
}

std::string fileOf(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

std::string text(const char* value)
{
    return value ? value : "";
}

std::string moduleText(const char* uri, int major, int minor)
{
    return text(uri) + " " + std::to_string(major) + "." + std::to_string(minor);
}

std::string className(const QMetaObject* metaObject)
{
    return metaObject ? metaObject->className() : "";
}

void record(Call call, const void* caller)
{
    call.phase = phase();
    call.caller = fileOf(caller);
    Sink out = nullptr;
    {
        // Released before the sink runs, as the mutex is not recursive and a sink that calls
        // recorded() would otherwise deadlock. Sinks can therefore run on several threads at once.
        const std::lock_guard<std::mutex> lock(callsMutex());
        calls().push_back(call);
        out = sink();
    }
    if (out)
        out(call);
}

// Set while one of ours runs: Qt's own function may call another of ours.
thread_local bool inside = false;

// Only the guard that found the flag clear resets it. A nested guard gets outer == false and
// leaves the flag set for the outer call, which still holds it during record(), so registrations a
// sink makes on that thread go unrecorded.
struct Inside
{
    Inside() : outer(!inside) { inside = true; }
    ~Inside()
    {
        if (outer)
            inside = false;
    }
    const bool outer;
};

} // namespace

std::vector<Call> recorded()
{
    // Returns a copy made under the lock, so the caller can iterate while other threads append.
    const std::lock_guard<std::mutex> lock(callsMutex());
    return calls();
}

void setSink(Sink next)
{
    // Affects later calls only; earlier ones have to be fetched with recorded(). Null turns the
    // sink off.
    const std::lock_guard<std::mutex> lock(callsMutex());
    sink() = next;
}

} // namespace RegistrationRecorder

using RegistrationRecorder::Call;

// --- Qt's functions, recorded and handed on ---

int QMetaType::registerNormalizedTypedef(const ::QByteArray& normalizedTypeName, int aliasId)
{
    static const auto qt = RegistrationRecorder::next<int (*)(const ::QByteArray&, int)>(
        "_ZN9QMetaType25registerNormalizedTypedefERK10QByteArrayi");
    const RegistrationRecorder::Inside guard;
    const int holder = qt(normalizedTypeName, aliasId);
    if (guard.outer)
    {
        Call call;
        call.kind = "name";
        call.name = normalizedTypeName.toStdString();
        // If a name already denotes A and is registered for B, type reads B and holder reads A.
        call.type = RegistrationRecorder::text(QMetaType::typeName(aliasId));
        call.holder = RegistrationRecorder::text(QMetaType::typeName(holder));
        // Taken here because inside record() it would point back into this file's code.
        RegistrationRecorder::record(call, __builtin_return_address(0));
    }
    return holder;
}

int QQmlPrivate::qmlregister(QQmlPrivate::RegistrationType kind, void* data)
{
    static const auto qt = RegistrationRecorder::next<int (*)(QQmlPrivate::RegistrationType, void*)>(
        "_ZN11QQmlPrivate11qmlregisterENS_16RegistrationTypeEPv");
    const RegistrationRecorder::Inside guard;
    const int result = qt(kind, data);
    if (!guard.outer)
        return result;
    Call call;
    if (kind == TypeRegistration)
    {
        const auto* type = static_cast<const RegisterType*>(data);
        // With a create function it is "type"; without one, a non-zero typeId gives "uncreatable"
        // and a zero one "meta-object".
        call.kind = type->create ? "type" : type->typeId ? "uncreatable" : "meta-object";
        call.module = RegistrationRecorder::moduleText(type->uri, type->versionMajor, type->versionMinor);
        call.name = RegistrationRecorder::text(type->elementName);
        call.type = RegistrationRecorder::className(type->metaObject);
        call.message = type->noCreationReason.toStdString();
    }
    else if (kind == SingletonRegistration)
    {
        const auto* singleton = static_cast<const RegisterSingletonType*>(data);
        call.kind = "singleton";
        call.module = RegistrationRecorder::moduleText(singleton->uri, singleton->versionMajor,
                                                       singleton->versionMinor);
        call.name = RegistrationRecorder::text(singleton->typeName);
        call.type = RegistrationRecorder::className(singleton->instanceMetaObject);
    }
    else
    {
        call.kind = "other";
        // The layout of data depends on kind, so for other kinds it is left unread and only the
        // number is kept.
        call.name = std::to_string(int(kind));
    }
    RegistrationRecorder::record(call, __builtin_return_address(0));
    return result;
}

int qmlRegisterUncreatableMetaObject(const QMetaObject& staticMetaObject, const char* uri, int versionMajor,
                                     int versionMinor, const char* qmlName, const QString& reason)
{
    static const auto qt = RegistrationRecorder::next<int (*)(const QMetaObject&, const char*, int, int,
                                                              const char*, const QString&)>(
        "_Z32qmlRegisterUncreatableMetaObjectRK11QMetaObjectPKciiS3_RK7QString");
    const RegistrationRecorder::Inside guard;
    const int result = qt(staticMetaObject, uri, versionMajor, versionMinor, qmlName, reason);
    // Should Qt's function go through qmlregister, that replacement sees the guard and stays
    // silent, so the registration is recorded once, with the real caller.
    if (guard.outer)
    {
        Call call;
        call.kind = "meta-object";
        call.module = RegistrationRecorder::moduleText(uri, versionMajor, versionMinor);
        call.name = RegistrationRecorder::text(qmlName);
        call.type = staticMetaObject.className();
        call.message = reason.toStdString();
        RegistrationRecorder::record(call, __builtin_return_address(0));
    }
    return result;
}
