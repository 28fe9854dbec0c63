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
    accountsViewModel_ =
        std::make_unique<AccountsViewModel>(settingsViewModel, sharedMapViewModel(), photoDraftProvider_);
}

MainViewModel::~MainViewModel()
{
    accountsViewModel_.reset();
}

bool MainViewModel::canClose() const
{
    return !accountsViewModel_ || accountsViewModel_->unfinishedTasksCount() == 0;
}

QQuickImageProvider* MainViewModel::photoDraftProvider() const
{
    return photoDraftProvider_.data();
}

} // namespace ViewModel
