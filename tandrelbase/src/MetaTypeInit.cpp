/*
 * Makes the view models, their enums and a few singletons known to Qt, so that QML can name them
 * and properties and queued signals can carry them. The first MetaTypeInit to be constructed sets
 * up the embedded resources at once, then hands registerSharedScreens to the Base registration
 * queue under the SharedScreens stage. Instances created while another is alive just raise a
 * shared count. The QML names go under one URI at version 1.0, mostly as types that QML may refer
 * to but not create.
 */
#include "TandrelBase/MetaTypeInit.h"

#include <QMetaType>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <Base/RegistrationOrder.h>

#include "TandrelBase/Model/CommentValidator.h"
#include "TandrelBase/Model/LocationType.h"
#include "TandrelBase/Model/MapEndpoints.h"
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
#include "TandrelBase/ViewModel/RecentLocationsViewModel.h"
#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TandrelBase/ViewModel/ShortcutListViewModel.h"

#include "details/ViewResources.h"

// Outside any namespace: the macro declares the resources' functions where
// it stands.
static void initTandrelResources()
{
    // Resources linked in from a static library can be dropped by the linker unless something
    // refers to them, and this macro makes that reference. Its argument is the base name of the
    // .qrc file, so renaming that file means changing the name here too.
    Q_INIT_RESOURCE(tandrelqml);
    Q_INIT_RESOURCE(tandrelimg);
}

namespace TandrelBase
{

namespace details
{

void initViewResources()
{
    // The comma expression runs the initialiser and yields true, which lets a function-local
    // static do the work once per process. C++ makes that initialisation thread-safe, and later
    // calls fall straight through.
    static const bool registered = (initTandrelResources(), true);
    Q_UNUSED(registered)
}

} // namespace details

// Number of MetaTypeInit objects now alive. It is a plain int without a lock, so instances must
// not be constructed or destroyed on several threads at the same time.
int MetaTypeInit::initCount = 0;

namespace
{

// Import name that QML files use; changing it breaks each import statement that spells it.
constexpr const char* kUri = "velquor.application";

// Every engine sees the one process-wide picker and never deletes it.
QObject* emojiPickerSingleton(QQmlEngine*, QJSEngine*)
{
    QObject* picker = ViewModel::EmojiPickerViewModel::instance();
    // Without CppOwnership the engine would take over the object a singleton callback returns and
    // delete it at shutdown, leaving other engines with a dangling picker. A null picker skips
    // this step and is handed on as null.
    if (picker)
        QQmlEngine::setObjectOwnership(picker, QQmlEngine::CppOwnership);
    return picker;
}

// One validator per engine, owned by it.
QObject* commentValidatorSingleton(QQmlEngine*, QJSEngine*)
{
    return new Model::CommentValidator;
}

// Registers T so that QML can use its enums and hold pointers to it, while an attempt to
// instantiate it in QML fails with the refusal text as the error.
template <class T> void uncreatable(const char* name, const char* refusal)
{
    qmlRegisterUncreatableType<T>(kUri, 1, 0, name, QString::fromLatin1(refusal));
}

void registerSharedScreens()
{
    using namespace ViewModel;
    // In this function the string matters as much as the type: Qt can look a type up by the name
    // as spelled in a property or signal declaration. That is why some names carry the full
    // namespace and others are bare, and why tidying them can break a binding or a queued
    // connection at run time without a compile error.
    qRegisterMetaType<AccountsListFilter*>("AccountsListFilter *");
    qRegisterMetaType<AccountsViewModel::InitializationStatus>(
        "TandrelBase::ViewModel::AccountsViewModel::InitializationStatus");
    qRegisterMetaType<AccountsViewModel*>("TandrelBase::ViewModel::AccountsViewModel *");
    uncreatable<AccountsViewModel>("AccountsViewModel", "Cant'create AccountsViewModel!");
    qRegisterMetaType<AccountViewModel*>("TandrelBase::ViewModel::AccountViewModel *");
    qRegisterMetaType<AccountViewModel::TokenState>("TandrelBase::ViewModel::AccountViewModel::TokenState");
    uncreatable<AccountViewModel>("AccountViewModel", "Cant'create AccountViewModel!");
    qRegisterMetaType<AddAccountViewModel::Mode>("TandrelBase::ViewModel::AddAccountViewModel::Mode");
    qRegisterMetaType<AddAccountViewModel::State>("TandrelBase::ViewModel::AddAccountViewModel::State");
    qRegisterMetaType<AddAccountViewModel*>("AddAccountViewModel *");
    uncreatable<AddAccountViewModel>("AddAccountViewModel", "Cant'create AddAccountViewModel!");
    qRegisterMetaType<CustomLocationPickerViewModel*>(
        "TandrelBase::ViewModel::CustomLocationPickerViewModel *");
    qRegisterMetaType<EmojiPickerViewModel*>("EmojiPickerViewModel *");
    qmlRegisterSingletonType<EmojiPickerViewModel>(kUri, 1, 0, "EmojiPickerViewModel", emojiPickerSingleton);
    qRegisterMetaType<EmojiViewModel*>("EmojiViewModel *");
    uncreatable<EmojiViewModel>("EmojiViewModel", "Cant'create EmojiViewModel!");
    qRegisterMetaType<FeedbackViewModel::Mark>("TandrelBase::ViewModel::FeedbackViewModel::Mark");
    qRegisterMetaType<FeedbackViewModel*>("FeedbackViewModel *");
    uncreatable<FeedbackViewModel>("FeedbackViewModel", "Cant'create FeedbackViewModel!");
    // Registers a bare meta-object instead of a class, so QML can read the enum values declared in
    // it but has nothing to instantiate.
    qmlRegisterUncreatableMetaObject(Model::LocationTypeNamespace::staticMetaObject, kUri, 1, 0,
                                     "LocationType", QStringLiteral("Can't create LocationTypeEnum"));
    qRegisterMetaType<HelpViewModel*>("HelpViewModel *");
    uncreatable<HelpViewModel>("HelpViewModel", "Can't create HelpViewModel");
    qRegisterMetaType<ShortcutListFilter*>("ShortcutListFilter *");
    qRegisterMetaType<ShortcutListViewModel*>("ShortcutListViewModel *");
    uncreatable<ShortcutListViewModel>("ShortcutListViewModel", "Can't create ShortcutListViewModel");
    qRegisterMetaType<ShortcutViewModel*>("ShortcutViewModel *");
    uncreatable<ShortcutViewModel>("ShortcutViewModel", "Can't create ShortcutViewModel");
    qRegisterMetaType<LocationViewModel*>("LocationViewModel *");
    qRegisterMetaType<LocationContainerViewModel*>("LocationContainerViewModel *");
    qRegisterMetaType<MapViewModel*>("MapViewModel *");
    uncreatable<MainViewModel>("MainViewModel", "Cant'create MainViewModel!");
    qRegisterMetaType<PickLocationViewModel*>("PickLocationViewModel *");
    uncreatable<PickLocationViewModel>("PickLocationViewModel", "Cant'create PickLocationViewModel!");
    qRegisterMetaType<PickLocationViewModel::State>("TandrelBase::ViewModel::PickLocationViewModel::State");
    qRegisterMetaType<ProxySettingsViewModel*>("ProxySettingsViewModel *");
    uncreatable<ProxySettingsViewModel>("ProxySettingsViewModel", "Cant'create ProxySettingsViewModel!");
    qRegisterMetaType<ProxyViewModel::ProxyType>("TandrelBase::ViewModel::ProxyViewModel::ProxyType");
    qRegisterMetaType<ProxyViewModel*>("ProxyViewModel *");
    uncreatable<ProxyViewModel>("ProxyViewModel", "Cant'create ProxyViewModel!");
    // The QML name of the search's location container, not of one location.
    uncreatable<LocationContainerViewModel>("LocationViewModel", "Cant'create LocationViewModel!");
    // A second name for the pointer type already registered as LocationContainerViewModel *; Qt
    // treats it as an alias of the same type, so both spellings resolve.
    qRegisterMetaType<LocationContainerViewModel*>("SearchLocationViewModel *");
    qRegisterMetaType<SettingsViewModel*>("TandrelBase::ViewModel::SettingsViewModel *");
    uncreatable<SettingsViewModel>("SettingsViewModel", "Cant'create SettingsViewModel!");
    qRegisterMetaType<SetupProxyViewModel*>("SetupProxyViewModel *");
    qmlRegisterSingletonType<Model::CommentValidator>(kUri, 1, 0, "CommentValidator",
                                                      commentValidatorSingleton);

    // Besides those above: the dialog host finds a view model's image
    // providers by the first name; the picker's property names the recent
    // places' class by its own name. The short pointer names of the
    // accounts and the location picker are the application's, bound to its
    // own classes.
    qRegisterMetaType<QQuickImageProvider*>("QQuickImageProvider*");
    qRegisterMetaType<RecentLocationsViewModel*>();
    uncreatable<LocationContainerViewModel>("LocationContainerViewModel",
                                            "Cant'create LocationContainerViewModel!");
    uncreatable<MapViewModel>("MapViewModel", "Cant'create MapViewModel!");
    uncreatable<SetupProxyViewModel>("SetupProxyViewModel", "Cant'create SetupProxyViewModel!");
    // The callback runs once for each engine that uses the singleton, and that engine owns and
    // deletes the object, unlike the shared emoji picker.
    qmlRegisterSingletonType<Model::MapEndpoints>(kUri, 1, 0, "MapEndpoints",
                                                  [](QQmlEngine*, QJSEngine*) -> QObject*
                                                  { return new Model::MapEndpoints; });
}

} // namespace

MetaTypeInit::MetaTypeInit()
{
    // The post-increment compares the old value: the first instance sees 0 and goes on, a second
    // sees 1 and returns. Once the count has dropped back to 0, the next instance passes this test
    // again.
    if (initCount++ != 0)
        return;
    details::initViewResources();
    // The types are queued with a stage rather than registered here, which leaves their place
    // among other registrations to the queue.
    Base::queueRegistration(Base::RegistrationStage::SharedScreens, registerSharedScreens);
}

// Registrations last for the whole process.
MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace TandrelBase
