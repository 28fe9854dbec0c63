#include "Scheduler/ViewModel/MainViewModel.h"

#include <Base/Qml/ImageProvider.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>

#include "Scheduler/ViewModel/SettingsViewModel.h"

namespace ViewModel
{

MainViewModel::MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                             const QSharedPointer<SettingsViewModel>& settingsViewModel,
                             const QList<TandrelBase::Model::ShortcutEntry>& shortcuts, QObject* parent)
    : TandrelBase::ViewModel::MainViewModel(updateManager, settingsViewModel, QString(), shortcuts, parent),
      photoDraftProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatioByExpanding))
{
}

MainViewModel::~MainViewModel() = default;

// Nothing is scheduled while no account exists.
bool MainViewModel::canClose() const
{
    return true;
}

QQuickImageProvider* MainViewModel::photoDraftProvider() const
{
    return photoDraftProvider_.data();
}

} // namespace ViewModel
