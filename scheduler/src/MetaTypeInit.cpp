#include "Scheduler/MetaTypeInit.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QQmlEngine>

#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"

namespace DuredadEvururira
{

int MetaTypeInit::initCount = 0;

namespace
{

constexpr const char* kApplicationUri = "velquor.application";

template <class T> void uncreatableType(const char* name)
{
    qmlRegisterUncreatableType<T>(kApplicationUri, 1, 0, name,
                                  QStringLiteral("Cant'create %1!").arg(QLatin1String(name)));
}

// The short pointer names are the types the view models' properties carry.
void registerScheduler()
{
    using namespace ViewModel;
    qRegisterMetaType<AddPostViewModel*>("AddPostViewModel *");
    qRegisterMetaType<AddPostViewModel::CaptionError>("ViewModel::AddPostViewModel::CaptionError");
    uncreatableType<AddPostViewModel>("AddPostViewModel");
    qRegisterMetaType<AddPublicationViewModel::PublicationType>(
        "ViewModel::AddPublicationViewModel::PublicationType");
    qRegisterMetaType<AddPublicationViewModel*>("AddPublicationViewModel *");
    qRegisterMetaType<AddStoryViewModel*>("AddStoryViewModel *");
    uncreatableType<AddPublicationViewModel>("AddPublicationViewModel");
    qRegisterMetaType<CaptionViewModel*>("Caption *");
    qRegisterMetaType<CaptionTemplatesViewModel*>("CaptionTemplatesViewModel *");
    qRegisterMetaType<CaptionTemplatesFilter*>("CaptionTemplatesFilter *");
    uncreatableType<MainViewModel>("MainViewModel");
    qRegisterMetaType<PhotoDraftViewModel*>("PhotoDraftViewModel *");
    qRegisterMetaType<PhotoDraftViewModel::Error>("ViewModel::PhotoDraftViewModel::Error");
    uncreatableType<PhotoDraftViewModel>("PhotoDraftViewModel");
    qRegisterMetaType<SettingsViewModel*>("SettingsViewModel *");
    qRegisterMetaType<AccountsViewModel*>("ViewModel::AccountsViewModel *");
    qRegisterMetaType<AccountViewModel*>("ViewModel::AccountViewModel *");
    uncreatableType<SettingsViewModel>("SettingsViewModel");
}

} // namespace

MetaTypeInit::MetaTypeInit()
{
    if (initCount++ == 0)
        qAddPreRoutine(registerScheduler);
}

// Registrations last for the whole process.
MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace DuredadEvururira
