#pragma once

// The rows of a registration table, each with the call the program must
// make for it, and the search for a table's rows among recorded calls.

#include <string>
#include <vector>

#include <QMetaType>

#include "RegistrationRecorder.h"

namespace RegistrationTable
{

constexpr const char* kApplicationModule = "velquor.application";

struct Row
{
    enum Kind
    {
        MetaType,    // the name is a meta type's name
        Enumeration, // the name is the enumeration's meta type
        Creatable,   // QML types under the module
        Uncreatable, // the QML name denotes the class and refuses creation
        UncreatableMetaObject,
        Singleton
    };

    int step;
    Kind kind;
    const char* name;
    // The meta type the name must denote; asked only after the name was
    // looked up, since asking registers the type's own name.
    int (*type)();
    const QMetaObject* metaObject; // the class of the QML kinds
    const char* refusal;
    const char* module;

    // The call that makes the row (without phase and caller).
    RegistrationRecorder::Call call() const;
};

template <class T> Row pointer(int step, const char* name)
{
    return {step,    Row::MetaType,     name, [] { return qMetaTypeId<T*>(); }, nullptr,
            nullptr, kApplicationModule};
}
template <class T> Row value(int step, const char* name)
{
    return {step, Row::MetaType, name, [] { return qMetaTypeId<T>(); }, nullptr, nullptr, kApplicationModule};
}
template <class E> Row enumeration(int step, const char* name)
{
    return {step,    Row::Enumeration,  name, [] { return qMetaTypeId<E>(); }, nullptr,
            nullptr, kApplicationModule};
}
template <class T> Row creatable(int step, const char* name, const char* module)
{
    return {step,    Row::Creatable, name, [] { return qMetaTypeId<T*>(); }, &T::staticMetaObject,
            nullptr, module};
}
template <class T>
Row uncreatable(int step, const char* name, const char* refusal, const char* module = kApplicationModule)
{
    return {step,  Row::Uncreatable, name, [] { return qMetaTypeId<T*>(); }, &T::staticMetaObject, refusal,
            module};
}
inline Row uncreatableMetaObject(int step, const char* name, const QMetaObject& metaObject,
                                 const char* refusal, const char* module = kApplicationModule)
{
    return {step, Row::UncreatableMetaObject, name, nullptr, &metaObject, refusal, module};
}
template <class T> Row singleton(int step, const char* name, const char* module = kApplicationModule)
{
    return {step, Row::Singleton, name, nullptr, &T::staticMetaObject, nullptr, module};
}

// The shared screens' registration routine, steps 1 to 45.
std::vector<Row> sharedScreens();

// The calls of the program's own code, without Qt's (its libraries and
// plug-ins) and without the name each QML registration gives its class's
// pointer type just before it (Qt's template does that, not the caller).
std::vector<RegistrationRecorder::Call> ownCalls(const std::vector<RegistrationRecorder::Call>& calls);

// The calls equal apart from when and from where they were made.
bool sameCall(const RegistrationRecorder::Call& a, const RegistrationRecorder::Call& b);

// Where the rows appear among the calls as one unbroken run in their order:
// the index of the run's first call, or -1 with the first difference in
// *why.
int findRun(const std::vector<RegistrationRecorder::Call>& calls, const std::vector<Row>& rows,
            std::string* why);

} // namespace RegistrationTable
