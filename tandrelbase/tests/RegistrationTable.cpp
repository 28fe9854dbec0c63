/*
 * Builds the expected registration calls and looks for them among the recorded ones. Each row of
 * sharedScreens() holds a name, the class or meta type behind it and, for the uncreatable kinds,
 * the refusal text; Row::call() turns that into a record of the shape the recorder produces.
 * ownCalls() first strips the recorded list of the calls that Qt makes itself, then findRun()
 * lines the rows up with what is left and compares them pairwise through sameCall(). Order matters
 * throughout: the rows must stand in the order in which the program registers, because findRun()
 * accepts only an unbroken run.
 */
#include "RegistrationTable.h"

#include <QMetaObject>

#include "TandrelBase/Model/CommentValidator.h"
#include "TandrelBase/Model/LocationType.h"
#include "TandrelBase/ViewModel/AccountViewModel.h"
#include "TandrelBase/ViewModel/AccountsViewModel.h"
#include "TandrelBase/ViewModel/AddAccountViewModel.h"
#include "TandrelBase/ViewModel/CustomLocationPickerViewModel.h"
#include "TandrelBase/ViewModel/EmojiPickerViewModel.h"
#include "TandrelBase/ViewModel/FeedbackViewModel.h"
#include "TandrelBase/ViewModel/HelpViewModel.h"
#include "TandrelBase/ViewModel/LocationSuggestions.h"
#include "TandrelBase/ViewModel/LocationViewModel.h"
#include "TandrelBase/ViewModel/MainViewModel.h"
#include "TandrelBase/ViewModel/MapViewModel.h"
#include "TandrelBase/ViewModel/ProxySettingsViewModel.h"
#include "TandrelBase/ViewModel/ProxyViewModel.h"
#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TandrelBase/ViewModel/ShortcutListViewModel.h"

namespace RegistrationTable
{

// Two shapes come out of this. Name rows return from inside the switch with type and holder filled
// from the meta type, while the QML kinds only pick their kind there and share the lines after it.
// Calling it on a name row registers the row's type as a side effect, because type() goes through
// qMetaTypeId; lookups that must prove a name was registered by the program have to run before it.
RegistrationRecorder::Call Row::call() const
{
    RegistrationRecorder::Call call;
    switch (kind)
    {
    case MetaType:
    case Enumeration:
        call.kind = "name";
        // Normalizing drops the blank before the star, so "HelpViewModel *" becomes
        // "HelpViewModel*", the form in which the meta type system keeps names.
        call.name = QMetaObject::normalizedType(name).toStdString();
        // The type's own name, not the row's: step 21 gives the name "HelpViewModel*" but the type
        // "TandrelBase::ViewModel::HelpViewModel*".
        call.type = QMetaType::typeName(type());
        call.holder = call.type;
        return call;
    case Creatable:
        call.kind = "type";
        break;
    case Uncreatable:
        call.kind = "uncreatable";
        break;
    case UncreatableMetaObject:
        call.kind = "meta-object";
        break;
    case Singleton:
        call.kind = "singleton";
        break;
    }
    // The version is part of the compared text, so a registration under another version of the
    // same module does not match.
    call.module = std::string(module) + " 1.0";
    call.name = name;
    call.type = metaObject->className();
    // Singleton and creatable rows carry a null refusal, and a std::string must not be built from
    // a null pointer.
    call.message = refusal ? refusal : "";
    return call;
}

// The step numbers serve only the failure messages; findRun() goes by position. A new registration
// therefore needs its row at the matching place, and the numbers after it moved up.
std::vector<Row> sharedScreens()
{
    using namespace TandrelBase::ViewModel;
    // Refusal texts are compared letter for letter, so their spelling and a closing "!" or its
    // absence belong to the table. Names need not follow the class: steps 40 and 41 bind
    // "LocationViewModel" and "SearchLocationViewModel *" to LocationContainerViewModel.
    return {
        pointer<AccountsListFilter>(1, "AccountsListFilter *"),
        enumeration<AccountsViewModel::InitializationStatus>(
            2, "TandrelBase::ViewModel::AccountsViewModel::InitializationStatus"),
        pointer<AccountsViewModel>(3, "TandrelBase::ViewModel::AccountsViewModel *"),
        uncreatable<AccountsViewModel>(4, "AccountsViewModel", "Cant'create AccountsViewModel!"),
        pointer<AccountViewModel>(5, "TandrelBase::ViewModel::AccountViewModel *"),
        enumeration<AccountViewModel::TokenState>(6, "TandrelBase::ViewModel::AccountViewModel::TokenState"),
        uncreatable<AccountViewModel>(7, "AccountViewModel", "Cant'create AccountViewModel!"),
        enumeration<AddAccountViewModel::Mode>(8, "TandrelBase::ViewModel::AddAccountViewModel::Mode"),
        enumeration<AddAccountViewModel::State>(9, "TandrelBase::ViewModel::AddAccountViewModel::State"),
        pointer<AddAccountViewModel>(10, "AddAccountViewModel *"),
        uncreatable<AddAccountViewModel>(11, "AddAccountViewModel", "Cant'create AddAccountViewModel!"),
        pointer<CustomLocationPickerViewModel>(12, "TandrelBase::ViewModel::CustomLocationPickerViewModel *"),
        pointer<EmojiPickerViewModel>(13, "EmojiPickerViewModel *"),
        singleton<EmojiPickerViewModel>(14, "EmojiPickerViewModel"),
        pointer<EmojiViewModel>(15, "EmojiViewModel *"),
        uncreatable<EmojiViewModel>(16, "EmojiViewModel", "Cant'create EmojiViewModel!"),
        enumeration<FeedbackViewModel::Mark>(17, "TandrelBase::ViewModel::FeedbackViewModel::Mark"),
        pointer<FeedbackViewModel>(18, "FeedbackViewModel *"),
        uncreatable<FeedbackViewModel>(19, "FeedbackViewModel", "Cant'create FeedbackViewModel!"),
        uncreatableMetaObject(20, "LocationType", TandrelBase::Model::LocationTypeNamespace::staticMetaObject,
                              "Can't create LocationTypeEnum"),
        pointer<HelpViewModel>(21, "HelpViewModel *"),
        uncreatable<HelpViewModel>(22, "HelpViewModel", "Can't create HelpViewModel"),
        pointer<ShortcutListFilter>(23, "ShortcutListFilter *"),
        pointer<ShortcutListViewModel>(24, "ShortcutListViewModel *"),
        uncreatable<ShortcutListViewModel>(25, "ShortcutListViewModel", "Can't create ShortcutListViewModel"),
        pointer<ShortcutViewModel>(26, "ShortcutViewModel *"),
        uncreatable<ShortcutViewModel>(27, "ShortcutViewModel", "Can't create ShortcutViewModel"),
        pointer<LocationViewModel>(28, "LocationViewModel *"),
        pointer<LocationContainerViewModel>(29, "LocationContainerViewModel *"),
        pointer<MapViewModel>(30, "MapViewModel *"),
        uncreatable<MainViewModel>(31, "MainViewModel", "Cant'create MainViewModel!"),
        pointer<PickLocationViewModel>(32, "PickLocationViewModel *"),
        uncreatable<PickLocationViewModel>(33, "PickLocationViewModel", "Cant'create PickLocationViewModel!"),
        enumeration<PickLocationViewModel::State>(34, "TandrelBase::ViewModel::PickLocationViewModel::State"),
        pointer<ProxySettingsViewModel>(35, "ProxySettingsViewModel *"),
        uncreatable<ProxySettingsViewModel>(36, "ProxySettingsViewModel",
                                            "Cant'create ProxySettingsViewModel!"),
        enumeration<ProxyViewModel::ProxyType>(37, "TandrelBase::ViewModel::ProxyViewModel::ProxyType"),
        pointer<ProxyViewModel>(38, "ProxyViewModel *"),
        uncreatable<ProxyViewModel>(39, "ProxyViewModel", "Cant'create ProxyViewModel!"),
        uncreatable<LocationContainerViewModel>(40, "LocationViewModel", "Cant'create LocationViewModel!"),
        pointer<LocationContainerViewModel>(41, "SearchLocationViewModel *"),
        pointer<SettingsViewModel>(42, "TandrelBase::ViewModel::SettingsViewModel *"),
        uncreatable<SettingsViewModel>(43, "SettingsViewModel", "Cant'create SettingsViewModel!"),
        pointer<SetupProxyViewModel>(44, "SetupProxyViewModel *"),
        singleton<TandrelBase::Model::CommentValidator>(45, "CommentValidator"),
    };
}

std::vector<RegistrationRecorder::Call> ownCalls(const std::vector<RegistrationRecorder::Call>& calls)
{
    std::vector<RegistrationRecorder::Call> own;
    for (const RegistrationRecorder::Call& call : calls)
    {
        // The caller is matched by path fragment: Qt's shared libraries by their file name prefix,
        // its plug-ins by their folder.
        if (call.caller.find("/libQt5") != std::string::npos ||
            call.caller.find("/qt5/") != std::string::npos)
            continue;
        // Everything but a plain name or an "other" record counts as a QML registration, which is
        // what brings a pointer name along.
        const bool qml = call.kind != "name" && call.kind != "other";
        // Looks at the last kept call, so a skipped Qt call in between does no harm. At most one
        // entry goes: if step 3's name, the same name from the template and then step 4 arrive,
        // the template's copy is dropped and step 3 stays.
        if (qml && !own.empty() && own.back().kind == "name" && own.back().name == call.type + "*")
            own.pop_back();
        own.push_back(call);
    }
    return own;
}

bool sameCall(const RegistrationRecorder::Call& a, const RegistrationRecorder::Call& b)
{
    // Phase and caller are left out because Row::call() never fills them; comparing them would
    // make every expected call differ.
    return a.kind == b.kind && a.module == b.module && a.name == b.name && a.type == b.type &&
           a.holder == b.holder && a.message == b.message;
}

// The rows must not be empty, since front() is read at once, and why must point to a string, which
// stays untouched on success. The run is tried only from the first call equal to the first row;
// there is no second attempt further on.
int findRun(const std::vector<RegistrationRecorder::Call>& calls, const std::vector<Row>& rows,
            std::string* why)
{
    const RegistrationRecorder::Call first = rows.front().call();
    std::size_t start = 0;
    while (start < calls.size() && !sameCall(calls[start], first))
        ++start;
    if (start == calls.size())
    {
        *why = "step " + std::to_string(rows.front().step) + " never made: " + first.line();
        return -1;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const RegistrationRecorder::Call expected = rows[i].call();
        // The calls may end inside the run: with 50 calls and a start of 10, row index 40 is the
        // first without a partner.
        if (start + i >= calls.size())
        {
            *why = "step " + std::to_string(rows[i].step) + " missing at the end: " + expected.line();
            return -1;
        }
        if (!sameCall(calls[start + i], expected))
        {
            *why = "step " + std::to_string(rows[i].step) + ": expected\n  " + expected.line() +
                   "\nmade\n  " + calls[start + i].line();
            return -1;
        }
    }
    // Callers add the number of rows to this index to reach the calls made after the run.
    return int(start);
}

} // namespace RegistrationTable
