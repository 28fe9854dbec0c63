#pragma once

// The scheduler's main window model: the family's main window model plus the
// photo-draft pictures and the accounts column. GUI thread only.

#include <memory>

#include <QList>
#include <QSharedPointer>

#include <TandrelBase/ViewModel/MainViewModel.h>

#include "Scheduler/ViewModel/AccountsViewModel.h"

namespace ViewModel
{

class AccountsViewModel;
class SettingsViewModel;

class MainViewModel : public TandrelBase::ViewModel::MainViewModel
{
    Q_OBJECT
    Q_PROPERTY(ViewModel::AccountsViewModel* accountsViewModel READ accountsViewModel CONSTANT)
    Q_PROPERTY(QQuickImageProvider* photoDraftProvider READ photoDraftProvider CONSTANT)

public:
    MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                  const QSharedPointer<SettingsViewModel>& settingsViewModel,
                  const QList<TandrelBase::Model::ShortcutEntry>& shortcuts, QObject* parent = nullptr);
    ~MainViewModel() override;

    // False while a scheduled publication waits.
    Q_INVOKABLE bool canClose() const;

    AccountsViewModel* accountsViewModel() const { return accountsViewModel_.get(); }
    QQuickImageProvider* photoDraftProvider() const;

private:
    QSharedPointer<Base::Qml::ImageProvider> photoDraftProvider_;
    std::unique_ptr<AccountsViewModel> accountsViewModel_;
};

} // namespace ViewModel
