/*
 * Makes the scheduler's view models, enumerations and compiled-in resources known to Qt's type
 * system and to QML. The first live MetaTypeInit loads the resources at once and queues
 * registerScheduler for the application stage; the registrations happen when that queued routine
 * runs, not in the constructor. Objects made while another is alive find the shared counter above
 * zero and do nothing. QML gets the classes as uncreatable types, so a view can name their
 * enumerations but must receive the objects from C++.
 */
#include "Scheduler/MetaTypeInit.h"

#include <QMetaType>
#include <QQmlEngine>

#include <Base/RegistrationOrder.h>

#include "Scheduler/Model/Publication.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/MobilePreviewViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"

// The views under "qrc:/" and the images under "qrc:/image/".
static void initResources()
{
    // The macro declares the resource's init function where it is used, so it has to stand in a
    // function outside any namespace; inside one the linker would look for a namespaced symbol.
    Q_INIT_RESOURCE(image);
    Q_INIT_RESOURCE(qml);
}

namespace DuredadEvururira
{

// Counts the live objects, not the registrations. It is a plain int, so objects must be made and
// destroyed on one thread.
int MetaTypeInit::initCount = 0;

namespace
{

constexpr const char* kApplicationUri = "velquor.application";

// Puts T under the module's version 1.0 by the given name, which also goes into the message QML
// shows when a view tries to create one.
template <class T> void uncreatableType(const char* name)
{
    qmlRegisterUncreatableType<T>(kApplicationUri, 1, 0, name,
                                  QStringLiteral("Cant'create %1!").arg(QLatin1String(name)));
}

// The short pointer names are the types the view models' properties carry;
// the enumerations are known under their classes' names.
void registerScheduler()
{
    using namespace ViewModel;
    // The string is what lookups by name find, so it must match the spelling used in the property
    // and signal declarations. A mismatch still compiles and shows up at run time.
    qRegisterMetaType<AccountsViewModel*>("AccountsViewModel *");
    qRegisterMetaType<AccountViewModel*>("AccountViewModel *");
    qRegisterMetaType<AddPostViewModel*>("AddPostViewModel *");
    qRegisterMetaType<AddPostViewModel::CaptionError>("ViewModel::AddPostViewModel::CaptionError");
    uncreatableType<AddPostViewModel>("AddPostViewModel");
    qRegisterMetaType<AddPublicationViewModel::PublicationType>(
        "ViewModel::AddPublicationViewModel::PublicationType");
    qRegisterMetaType<AddPublicationViewModel*>("AddPublicationViewModel *");
    qRegisterMetaType<AddStoryViewModel*>("AddStoryViewModel *");
    uncreatableType<AddPublicationViewModel>("AddPublicationViewModel");
    // The same type under the same name as above: Qt hands back the id it already has, so the
    // repeat changes nothing.
    qRegisterMetaType<AddPublicationViewModel::PublicationType>(
        "ViewModel::AddPublicationViewModel::PublicationType");
    // The registered name differs from the class's here; code that looks the type up by name has
    // to use "Caption *".
    qRegisterMetaType<CaptionViewModel*>("Caption *");
    qRegisterMetaType<CaptionTemplatesViewModel*>("CaptionTemplatesViewModel *");
    qRegisterMetaType<CaptionTemplatesFilter*>("CaptionTemplatesFilter *");
    qRegisterMetaType<CustomLocationPickerViewModel*>("CustomLocationPickerViewModel *");
    // After the shared screens' routine: QML's name denotes this class, which
    // has all of the shared one's members and its own.
    uncreatableType<MainViewModel>("MainViewModel");
    qRegisterMetaType<MobilePreviewViewModel*>("MobilePreviewViewModel *");
    qRegisterMetaType<PeriodFilter*>("PeriodFilter *");
    qRegisterMetaType<PhotoDraftViewModel*>("PhotoDraftViewModel *");
    qRegisterMetaType<PhotoDraftViewModel::Error>("ViewModel::PhotoDraftViewModel::Error");
    uncreatableType<PhotoDraftViewModel>("PhotoDraftViewModel");
    qRegisterMetaType<Model::PublicationType>("Model::PublicationType");
    qRegisterMetaType<Model::PublicationType::Type>("Model::PublicationType::Type");
    uncreatableType<Model::PublicationType>("PublicationType");
    qRegisterMetaType<PublicationViewModel*>("PublicationViewModel *");
    // Registered through its meta-object instead of as a C++ type, which is enough for QML to
    // reach the enumerations declared in it.
    qmlRegisterUncreatableMetaObject(Model::Publication::staticMetaObject, kApplicationUri, 1, 0,
                                     "Publication", QStringLiteral("Cant'create Publication!"));
    qRegisterMetaType<Model::Publication::PostingError>("Model::Publication::PostingError");
    qRegisterMetaType<Model::Publication::Status>("Model::Publication::Status");
    uncreatableType<PublicationViewModel>("PublicationViewModel");
    qRegisterMetaType<RecentLocationsViewModel*>("RecentLocationsViewModel *");
    qRegisterMetaType<SettingsViewModel*>("SettingsViewModel *");
    uncreatableType<SettingsViewModel>("SettingsViewModel");
    uncreatableType<ScheduleViewModel>("ScheduleViewModel");
    qRegisterMetaType<ScheduleViewModel*>("ScheduleViewModel *");
}

} // namespace

MetaTypeInit::MetaTypeInit()
{
    // The old value decides: the first object sees 0 and goes on, a second sees 1 and returns, yet
    // both have been counted for the destructor.
    if (initCount++ != 0)
        return;
    // Here rather than by the resources' own static objects, which a
    // program linking the library statically leaves out.
    initResources();
    Base::queueRegistration(Base::RegistrationStage::Application, registerScheduler);
}

// Registrations last for the whole process.
MetaTypeInit::~MetaTypeInit()
{
    // Must match the constructor's increment, which also happens on the early return.
    --initCount;
}

} // namespace DuredadEvururira
