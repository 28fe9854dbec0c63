#pragma once

// The scheduler's main window model: the family's main window model plus the
// photo-draft pictures, the accounts column and developer mode. GUI thread
// only.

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
    // On for the rest of the run after three presses of Alt with no other
    // key between them, in any window, whatever holds the focus.
    Q_PROPERTY(bool developerMode READ developerMode NOTIFY developerModeChanged)

public:
    MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                  const QSharedPointer<SettingsViewModel>& settingsViewModel,
                  const QList<TandrelBase::Model::ShortcutEntry>& shortcuts, QObject* parent = nullptr);
    ~MainViewModel() override;

    // False while a scheduled publication waits.
    Q_INVOKABLE bool canClose() const;

    AccountsViewModel* accountsViewModel() const { return accountsViewModel_.get(); }
    QQuickImageProvider* photoDraftProvider() const;
    bool developerMode() const { return developerMode_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void developerModeChanged();

private:
    QSharedPointer<Base::Qml::ImageProvider> photoDraftProvider_;
    std::unique_ptr<AccountsViewModel> accountsViewModel_;
    int altPresses_ = 0;
    bool developerMode_ = false;
};

} // namespace ViewModel
