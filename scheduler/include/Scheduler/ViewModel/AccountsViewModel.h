#pragma once

// The scheduler's accounts column: the family's accounts list plus the
// editors its screens share across accounts, and the total of scheduled
// publications turned into the tray's status line and a one-time offer to
// keep the computer awake. GUI thread only.

#include <QSharedPointer>

#include <TandrelBase/ViewModel/AccountViewModel.h>
#include <TandrelBase/ViewModel/AccountsViewModel.h>

#include "Scheduler/ViewModel/ScheduleViewModel.h"

namespace Base
{
namespace Qml
{
class ImageProvider;
}
} // namespace Base

namespace ViewModel
{

class AddPublicationViewModel;
class CaptionTemplatesViewModel;
class CustomLocationPickerViewModel;
class SettingsViewModel;

// One account's card with its schedule.
class AccountViewModel : public TandrelBase::ViewModel::AccountViewModel,
                         public Base::InheritableEnableSharedFromThis<AccountViewModel>
{
    Q_OBJECT
    Q_PROPERTY(ScheduleViewModel* scheduleViewModel READ scheduleViewModel CONSTANT)

public:
    using Base::InheritableEnableSharedFromThis<AccountViewModel>::sharedFromThis;

    AccountViewModel(const AccountPtr& account, const QSharedPointer<SettingsViewModel>& settings,
                     QObject* parent = nullptr);
    ~AccountViewModel() override;

    ScheduleViewModel* scheduleViewModel() const { return schedule_; }

    // The account's scheduled posts and stories.
    int unfinishedTaskCount() const override;
    // The scheduler runs no automated actions.
    int actionsToComplete() const override { return 0; }
    int actionsFinished() const override { return 0; }
    void setPaused(bool paused) override;

private:
    ScheduleViewModel* schedule_ = nullptr;
};

class AccountsViewModel : public TandrelBase::ViewModel::AccountsViewModel
{
    Q_OBJECT
    // The publication editor shared by every account's schedule.
    Q_PROPERTY(
        ViewModel::AddPublicationViewModel* addPublicationViewModel READ addPublicationViewModel CONSTANT)
    Q_PROPERTY(ViewModel::CaptionTemplatesViewModel* captionTemplatesViewModel READ captionTemplatesViewModel
                   CONSTANT)
    // How long the loading cover waits before it shows the progress, in
    // milliseconds (the settings object's timing).
    Q_PROPERTY(int loadingCoverDelay READ loadingCoverDelay CONSTANT)
    // Starts of the program so far ("Notification/runCount"); the schedule's
    // first-run hint shows at 0.
    Q_PROPERTY(int runCount READ runCount CONSTANT)

public:
    // The location picker is made here on the map model and app.db's
    // recent locations.
    AccountsViewModel(const QSharedPointer<SettingsViewModel>& settings,
                      const QSharedPointer<TandrelBase::ViewModel::MapViewModel>& map,
                      const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                      QObject* parent = nullptr);
    ~AccountsViewModel() override;

    AddPublicationViewModel* addPublicationViewModel() const { return addPublication_; }
    CustomLocationPickerViewModel* locationPicker() const { return picker_.data(); }
    CaptionTemplatesViewModel* captionTemplatesViewModel() const { return captionTemplates_; }
    int loadingCoverDelay() const;
    int runCount() const;

protected slots:
    void accountUnfinishedTaskCountChanged() override;

protected:
    QSharedPointer<TandrelBase::ViewModel::AccountViewModel>
    createAccount(const AccountPtr& account) const override;
    const QSharedPointer<SettingsViewModel>& schedulerSettings() const { return settings_; }

private:
    using PostPtr = ScheduleViewModel::PostPtr;

    void offerPreventSleep();
    // The editor's new or replacing post joins the account's schedule.
    void listScheduled(AccountViewModel* account, const PostPtr& post, const PostPtr& replaced);

    QSharedPointer<SettingsViewModel> settings_;
    CaptionTemplatesViewModel* captionTemplates_ = nullptr;
    QSharedPointer<CustomLocationPickerViewModel> picker_;
    AddPublicationViewModel* addPublication_ = nullptr;
};

} // namespace ViewModel
