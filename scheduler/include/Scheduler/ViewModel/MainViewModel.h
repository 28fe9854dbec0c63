#pragma once

// The scheduler's main window model: the family's main window model plus the
// photo-draft pictures and the accounts column. GUI thread only.

#include <QList>
#include <QSharedPointer>

#include <TandrelBase/ViewModel/MainViewModel.h>

namespace ViewModel
{

class SettingsViewModel;

class MainViewModel : public TandrelBase::ViewModel::MainViewModel
{
    Q_OBJECT
    // The accounts column; null until the accounts model exists.
    Q_PROPERTY(QObject* accountsViewModel READ accountsViewModel CONSTANT)
    Q_PROPERTY(QQuickImageProvider* photoDraftProvider READ photoDraftProvider CONSTANT)

public:
    MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                  const QSharedPointer<SettingsViewModel>& settingsViewModel,
                  const QList<TandrelBase::Model::ShortcutEntry>& shortcuts, QObject* parent = nullptr);
    ~MainViewModel() override;

    // False while a scheduled publication waits.
    Q_INVOKABLE bool canClose() const;

    QObject* accountsViewModel() const { return nullptr; }
    QQuickImageProvider* photoDraftProvider() const;

private:
    QSharedPointer<Base::Qml::ImageProvider> photoDraftProvider_;
};

} // namespace ViewModel
