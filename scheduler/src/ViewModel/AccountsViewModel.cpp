/*
 * Ties the scheduler's accounts to their schedules, the form for new publications and the
 * settings. An account view model owns a schedule, and the schedule's count signals become the
 * account's unfinished task count. The list view model builds the caption templates and location
 * picker first, then the form that uses them, and puts what the form schedules into the right
 * account's schedule. When counts change, it refreshes the status text and either updates sleep
 * prevention or offers it to the user.
 */
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"

#include <memory>

#include <QPointer>
#include <QSettings>

#include <Base/Action.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>

#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"

namespace ViewModel
{

namespace
{

// Set once the offer has been pushed, whatever the user answers, so later count changes do not
// offer again.
const char kSleepOfferShown[] = "Notification/preventSleepNotificationShown";

} // namespace

// Settings may be null: the base class then gets no engine and default timing.
AccountViewModel::AccountViewModel(const AccountPtr& account,
                                   const QSharedPointer<SettingsViewModel>& settings, QObject* parent)
    : TandrelBase::ViewModel::AccountViewModel(
          account, settings ? settings->context() : nullptr,
          settings ? settings->timing().account : TandrelBase::ViewModel::AccountTiming(), parent)
{
    // Starts the account's post scheduler and loads its publications.
    schedule_ = new ScheduleViewModel(this, engine());
    // Posts and stories have separate count signals, but unfinishedTaskCount() reads their joint
    // number, so both lead to the same signal.
    connect(schedule_, &ScheduleViewModel::scheduledPostsCountChanged, this,
            &AccountViewModel::unfinishedTaskCountChanged);
    connect(schedule_, &ScheduleViewModel::scheduledStoriesCountChanged, this,
            &AccountViewModel::unfinishedTaskCountChanged);
}

AccountViewModel::~AccountViewModel()
{
    // Cut the signals before the delete, so that a count changing while the schedule is torn down
    // cannot reach this half-destroyed object. Deleting here, not leaving it to QObject's child
    // clean-up, ends the schedule while the base view model is still whole.
    disconnect(schedule_, nullptr, this, nullptr);
    delete schedule_;
}

int AccountViewModel::unfinishedTaskCount() const
{
    // Without a schedule the count is zero.
    return schedule_ ? int(schedule_->scheduledPublicationsCount()) : 0;
}

void AccountViewModel::setPaused(bool paused)
{
    // The base setter runs only on a real change; repeating the current state does nothing.
    if (paused != isPaused())
        TandrelBase::ViewModel::AccountViewModel::setPaused(paused);
}

AccountsViewModel::AccountsViewModel(const QSharedPointer<SettingsViewModel>& settings,
                                     const QSharedPointer<TandrelBase::ViewModel::MapViewModel>& map,
                                     const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                                     QObject* parent)
    : TandrelBase::ViewModel::AccountsViewModel(settings, parent), settings_(settings)
{
    // Must come before the form below, which receives this pointer. Without settings or a database
    // no templates model is made here.
    if (settings_ && settings_->applicationDatabase())
        captionTemplates_ =
            new CaptionTemplatesViewModel(settings_->applicationDatabase()->captionStorage(), this);
    const auto engine = settings_ ? settings_->context() : nullptr;
    // One picker is shared by the location models and the form, so both work on the same object.
    picker_ = QSharedPointer<CustomLocationPickerViewModel>::create(
        engine, settings_ ? settings_->locationStorage() : nullptr, map);
    setLocationModels(picker_, map);
    addPublication_ = new AddPublicationViewModel(engine, captionTemplates_, imageProvider, this, picker_);
    connect(addPublication_, &AddPublicationViewModel::publicationScheduled, this,
            &AccountsViewModel::listScheduled);
}

AccountsViewModel::~AccountsViewModel() = default;

// Swaps the entries in the account's schedule after the form has scheduled a post: the replaced
// one goes first, then the new one is added. A null account or one without a schedule is ignored,
// and a null replaced post means a plain addition.
void AccountsViewModel::listScheduled(AccountViewModel* account, const PostPtr& post, const PostPtr& replaced)
{
    ScheduleViewModel* schedule = account ? account->scheduleViewModel() : nullptr;
    if (!schedule)
        return;
    // The engine already dropped the replaced post; only its entry goes.
    if (replaced)
        for (const auto& listed : schedule->publications())
            if (listed->post() == replaced)
            {
                // Entries are matched by post pointer, and the loop ends with the first match, so
                // at most one is removed.
                schedule->removePublication(listed.data(), false);
                break;
            }
    // When create() gives nothing for the post, the list gets no new entry.
    if (const auto publication = PublicationViewModel::create(post))
        schedule->addPublicaiton(publication);
}

int AccountsViewModel::loadingCoverDelay() const
{
    // Without settings the delay comes from a default Timing.
    return settings_ ? settings_->timing().loadingCover : TandrelBase::ViewModel::Timing().loadingCover;
}

int AccountsViewModel::runCount() const
{
    // A missing or non-numeric value reads as 0.
    return QSettings().value(QStringLiteral("Notification/runCount"), 0).toInt();
}

QSharedPointer<TandrelBase::ViewModel::AccountViewModel>
AccountsViewModel::createAccount(const AccountPtr& account) const
{
    // Uses the scheduler's own account type, so accounts made here carry the schedule that
    // listScheduled() needs.
    return QSharedPointer<AccountViewModel>::create(account, settings_);
}

void AccountsViewModel::accountUnfinishedTaskCountChanged()
{
    TandrelBase::ViewModel::AccountsViewModel::accountUnfinishedTaskCountChanged();
    if (!settings_)
        return;
    const int total = unfinishedTasksCount();
    // A total of 3 gives a text with that number; 0 clears the status.
    settings_->setStatusText(total > 0 ? tr("%n publication(s) scheduled...", nullptr, total) : QString());
    if (!settings_->isPreventSleepAvailable())
        return;
    // The offer needs waiting publications, prevention still off and no earlier offer. With 2
    // scheduled and neither flag set, the user is asked; on the next change the stored flag leads
    // to updatePreventSleep() instead.
    if (total <= 0 || settings_->isPreventSleepEnabled() ||
        QSettings().value(QLatin1String(kSleepOfferShown), false).toBool())
    {
        updatePreventSleep();
        return;
    }
    offerPreventSleep();
}

void AccountsViewModel::offerPreventSleep()
{
    auto* centre = Notification::UserNotificationCenter::instance();
    // Leaves before the flag is stored, so a later count change can still make the offer.
    if (!centre)
        return;
    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Information;
    params.title = tr("System Sleep Control");
    params.description =
        tr("Tandrel Scheduler only posts publications when a computer it runs on, is turned on. Do "
           "you want to prevent your computer from going to sleep until all publications are "
           "posted?");
    params.pin = true;
    // The action may be triggered after this view model is gone; QPointer then reads null and the
    // action does nothing.
    const QPointer<AccountsViewModel> self(this);
    params.action =
        Notification::UserNotificationAction(tr("Prevent"),
                                             std::make_unique<Base::Action>(
                                                 [self]
                                                 {
                                                     if (self && self->settings_)
                                                         self->settings_->setPreventSleepEnabled(true);
                                                 }),
                                             true);
    centre->pushNotification(Notification::UserNotification::create(std::move(params)), QString());
    QSettings().setValue(QLatin1String(kSleepOfferShown), true);
}

} // namespace ViewModel
