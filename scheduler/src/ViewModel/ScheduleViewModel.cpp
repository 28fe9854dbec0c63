/*
 * Holds one account's publications and shows them a week at a time. Posts from the engine are
 * wrapped and put into a list, whose model feeds PeriodFilter; that passes one publication type
 * and one week on to seven DateFilters, one per day. Changes to the list come back through
 * listChanged(), which connects or disconnects the items and keeps the start date and the preview
 * current. Publishing results arrive in postPublished(), which updates the matching wrappers, the
 * counters and the notifications. The type and the week must be set before a publication can be
 * seen in its day.
 */
#include "Scheduler/ViewModel/ScheduleViewModel.h"

#include <algorithm>
#include <memory>

#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/scheduling/Post.h>

#include <Base/Action.h>
#include <Base/Dispatch.h>
#include <Base/Logger.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/Transform.h>
#include <Feedback/Analytics.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>

#include "Scheduler/Clock.h"
#include "Scheduler/LogChannel.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/MobilePreviewViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"

namespace ViewModel
{

namespace
{

// The expired publication that the last "Show" showed, across accounts.
int lastExpiredIndex = -1;

const Base::Logger<Quillmoor::LogChannel, ScheduleViewModel>& scheduleLog()
{
    static const Base::Logger<Quillmoor::LogChannel, ScheduleViewModel> log;
    return log;
}

// Row and parent must be indexes of the model passed in, which is why the filters hand over their
// source model with source indexes. Returns null without a model, or when the row's object is not
// a publication.
PublicationViewModel* publicationAt(const QAbstractItemModel* model, int row, const QModelIndex& parent)
{
    if (!model)
        return nullptr;
    return qobject_cast<PublicationViewModel*>(
        model->index(row, 0, parent).data(Base::NotifyListModel::ObjectRole).value<QObject*>());
}

// Built once, on the first call, so the choice between the 12-hour and 24-hour clock stays fixed
// here afterwards. In Qt, h runs from 0 to 23 unless ap is present: 15:05 is written as 15:05, or
// as 3:05 with the pm mark.
const QString& expiredTimeFormat()
{
    static const QString format =
        QStringLiteral("dd MMM h:mm%1")
            .arg(Base::Transform::usingAmPmFormat() ? QStringLiteral(" ap") : QString());
    return format;
}

// Without an analytics instance the event is dropped.
void addEvent(const QString& action, const QString& label, boost::optional<int> value = boost::none)
{
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("Posting"), action, label, value);
}

// Takes over the parameters, so the caller must not use them after the call.
void push(Notification::UserNotificationParams&& params)
{
    if (auto* centre = Notification::UserNotificationCenter::instance())
        centre->pushNotification(Notification::UserNotification::create(std::move(params)), QString());
}

QString statusLabel(int status)
{
    switch (status)
    {
    case Model::Publication::Scheduled:
        return QStringLiteral("status=scheduled");
    case Model::Publication::Expired:
        return QStringLiteral("status=expired");
    case Model::Publication::Posted:
        return QStringLiteral("status=posted");
    case Model::Publication::InProgress:
        return QStringLiteral("status=inprogress");
    case Model::Publication::NotPosted:
        return QStringLiteral("status=notposted");
    default:
        return QStringLiteral("status=none");
    }
}

} // namespace

// --- DateFilter ---

DateFilter::DateFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

// Stores the day and signals it, but does not filter again. PeriodFilter::updatePeriod() calls
// invalidate() after this for that reason.
void DateFilter::setDate(const QDate& date)
{
    if (date == date_)
        return;
    date_ = date;
    emit dateChanged();
}

// The source is the PeriodFilter, so type and week have already been tested and the day alone is
// left to compare.
bool DateFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const auto* publication = publicationAt(sourceModel(), sourceRow, sourceParent);
    return publication && publication->date() == date_;
}

bool DateFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* a = publicationAt(sourceModel(), left.row(), left.parent());
    const auto* b = publicationAt(sourceModel(), right.row(), right.parent());
    // A row without a publication has no time to compare, so the pointers decide; two nulls count
    // as equal.
    if (!a || !b)
        return a < b;
    return a->timestamp() < b->timestamp();
}

// --- PeriodFilter ---

PeriodFilter::PeriodFilter(QObject* parent, const QLocale& region)
    : QSortFilterProxyModel(parent), region_(region)
{
    // Position i in the list is day i of the week, and updatePeriod() relies on that order. The
    // filters are children of this object, which destroys them.
    for (int i = 0; i < 7; ++i)
    {
        auto* day = new DateFilter(this);
        day->setSourceModel(this);
        day->sort(0, Qt::AscendingOrder);
        dateFilters_.append(day);
    }
    moveToDate(Scheduler::Clock::today());
}

QDate PeriodFilter::weekStart(const QDate& date) const
{
    // Not the default locale: it pairs the chosen language with the
    // system's country, and English without a locale for that country falls
    // back to the United States' Sunday.
    const int first = region_.firstDayOfWeek();
    // Adding 7 keeps the remainder from going negative. With Monday (1) first, a Sunday (7) gives
    // (7 - 1 + 7) % 7 = 6 days back; with Sunday (7) first, a Monday (1) gives (1 - 7 + 7) % 7 = 1
    // day back.
    return date.addDays(-((date.dayOfWeek() - first + 7) % 7));
}

void PeriodFilter::setFilterType(Model::PublicationType::Type type)
{
    if (type == filterType_)
        return;
    // The week stays as it is. The day filters follow because this model is their source.
    filterType_ = type;
    emit filterTypeChanged();
    invalidateFilter();
}

void PeriodFilter::moveToNextWeek()
{
    // The limit in moveNextAvailable() is not applied here, so callers have to ask for it first.
    moveToDate(weekStart(begin_).addDays(7));
}

void PeriodFilter::moveToPreviousWeek()
{
    moveToDate(begin_.addDays(-7));
}

void PeriodFilter::moveToThisWeek()
{
    moveToDate(Scheduler::Clock::today());
}

void PeriodFilter::moveToDate(QDate date)
{
    if (!date.isValid())
        return;
    // The clock is read once, so the comparison and the moment shown agree even around midnight.
    // Today is shown at the current time, another date at its start.
    const QDateTime now = Scheduler::Clock::now();
    showMoment(date == now.date() ? now : date.startOfDay());
}

// Makes the week that holds the moment the current one and refilters. With Monday first, a
// Wednesday sets begin_ two days earlier and end_ four days later. An invalid moment changes
// nothing.
void PeriodFilter::showMoment(const QDateTime& moment)
{
    if (!moment.isValid())
        return;
    begin_ = weekStart(moment.date());
    end_ = weekStart(begin_).addDays(6);
    inSight_ = moment;
    // begin_, end_ and inSight_ are already new at this point, but the day filters still hold the
    // old dates until updatePeriod() has run.
    emit periodChanged();
    updatePeriod();
    // Sent last, so that a listener looking for the moment finds the day filters already on the
    // new week.
    emit inSightChanged();
}

void PeriodFilter::updatePeriod()
{
    // The week filter goes first, because the days draw their rows from it.
    invalidateFilter();
    for (int i = 0; i < dateFilters_.size(); ++i)
    {
        auto* day = static_cast<DateFilter*>(dateFilters_.at(i));
        day->setDate(begin_.addDays(i));
        // Needed even if the date is unchanged, since setDate() then returns early and the
        // publications may still have changed.
        day->invalidate();
        day->sort(0, Qt::AscendingOrder);
    }
}

bool PeriodFilter::moveNextAvailable() const
{
    // If today is the first day of the week, the current week ends 6 days ahead and each step adds
    // 7. From a week ending 83 days ahead a step is still allowed; it leads to 90, where this
    // turns false.
    return Scheduler::Clock::today().daysTo(end_) <= 89;
}

bool PeriodFilter::movePreviousAvailable() const
{
    // False without a start date, and also when the start date is the first day shown, as no
    // earlier publication is known then.
    return startDate_.isValid() && startDate_ < begin_;
}

bool PeriodFilter::moveToThisWeekAvailable() const
{
    return weekStart(Scheduler::Clock::today()) != weekStart(begin_);
}

void PeriodFilter::setStartDate(const QDate& date)
{
    if (date == startDate_)
        return;
    // If the week shown was the first one and the first publication now lies in a later week, the
    // view follows it. Otherwise it would stay on a week before the start date. A user who is
    // looking at another week is not moved.
    if (startDate_.isValid() && weekStart(startDate_) == begin_ && weekStart(date) > begin_)
        moveToDate(date);
    startDate_ = date;
}

bool PeriodFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const auto* publication = publicationAt(sourceModel(), sourceRow, sourceParent);
    if (!publication || publication->publicationType() != filterType_)
        return false;
    const QDate date = publication->date();
    // Both ends count, so begin_ and end_ cover seven days.
    return date >= begin_ && date <= end_;
}

// --- ScheduleViewModel ---

ScheduleViewModel::ScheduleViewModel(AccountViewModel* account, const EnginePtr& engine, QObject* parent)
    : QObject(parent), account_(account), engineAccount_(account ? account->account() : nullptr),
      engine_(engine)
{
    // The list, model, filter and preview are children of this object and are destroyed with it.
    list_ = new Base::NotifyList(this);
    model_ = new Base::NotifyListModel(list_, {QStringLiteral("timestamp")}, this);
    period_ = new PeriodFilter(this);
    preview_ = new MobilePreviewViewModel(account, engine, this);
    // Connected before loadPublications() appends, so that loaded publications pass through
    // listChanged() and get their signals connected too.
    connect(list_, &Base::NotifyList::listChanged, this, &ScheduleViewModel::listChanged);

    // The filters were given their dates before they had this source. Invalidating the period and
    // then each day makes them filter and sort the rows of the model.
    period_->setSourceModel(model_);
    period_->sort(0, Qt::AscendingOrder);
    period_->invalidate();
    for (QObject* day : period_->dateFilters())
        static_cast<DateFilter*>(day)->invalidate();

    // Without an engine or an account the view model stays usable, but its list starts empty and
    // no results arrive.
    if (!engine_ || !engineAccount_)
        return;
    // Subscribed before the scheduler starts, so a result that comes right after the start is not
    // missed. postPublished() changes the list and the filters, so the callback is wrapped with
    // this object as its context.
    subscription_ = engine_->subscribeOnScheduledPostsChanges(
        engineAccount_, Base::Dispatch::executableInContextThread(
                            this, [this](const PostPtr& post, const boost::system::error_code& error,
                                         const boost::system::error_code& secondError)
                            { postPublished(post, error, secondError); }));
    engine_->startPostsScheduler(engineAccount_);
    loadPublications();
}

ScheduleViewModel::~ScheduleViewModel()
{
    // Cut first, so that no further result is delivered to an object being destroyed.
    subscription_.disconnect();
    // The list is a child and outlives this body; without the disconnect, a late change could
    // still call listChanged().
    disconnect(list_, nullptr, this, nullptr);
}

QString ScheduleViewModel::localFile(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QList<QSharedPointer<PublicationViewModel>> ScheduleViewModel::publications() const
{
    QList<QSharedPointer<PublicationViewModel>> all;
    for (int i = 0; i < list_->count(); ++i)
        all.append(list_->at<PublicationViewModel>(i));
    return all;
}

// Wraps the engine's posts, lists them in one batch and announces the expired ones in a single
// notification. The engine must be set, which the constructor checks before the call.
void ScheduleViewModel::loadPublications()
{
    // Starting from now keeps the start date from falling after today, even if the publications
    // lie in the future.
    QDateTime earliest = Scheduler::Clock::now();
    Base::NotifyList::Items items;
    QList<QSharedPointer<PublicationViewModel>> expired;
    for (const auto& post : engine_->getScheduledPosts(engineAccount_))
    {
        const auto publication = PublicationViewModel::create(post);
        if (!publication)
        {
            scheduleLog().write(QStringLiteral("A scheduled post of type %1 has no view and is not listed")
                                    .arg(post ? int(post->GetType()) : -1),
                                Base::Log::WarningLevel);
            continue;
        }
        // Set before listing, so the publication already has the engine's origin when it first
        // appears.
        publication->setSiteOrigin(pagesOrigin());
        earliest = std::min(earliest, publication->timestamp());
        if (publication->status() == Model::Publication::Expired)
            expired.append(publication);
        items.append(publication);
    }
    if (!items.isEmpty())
        list_->append(items);
    period_->setStartDate(earliest.date());
    updateCounters();
    if (expired.isEmpty())
        return;

    // Holds weak references in the order of the notification's lines. They do not keep a removed
    // publication alive, so showNextExpired() has to check each one.
    expired_.clear();
    QStringList lines;
    for (const auto& publication : expired)
    {
        expired_.append(publication);
        lines.append(QStringLiteral("%1 %2").arg(
            QLocale().toString(publication->timestamp(), expiredTimeFormat()),
            publication->publicationTypeValue().isPost() ? tr("Post") : tr("Story")));
    }
    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.pin = true;
    // tr() fills in %n and picks the plural form; arg() then replaces %1 with the user name.
    params.title = tr("%n publication(s) are expired for @%1", nullptr, expired.size())
                       .arg(account_ ? account_->username() : QString());
    params.description = lines.join(QLatin1Char('\n'));
    // The notification can outlast this view model, in which case the click does nothing. With
    // several expired publications each "Show" moves on to the next, so the last argument is true
    // for a single one.
    const QPointer<ScheduleViewModel> self(this);
    params.action = Notification::UserNotificationAction(tr("Show"),
                                                         std::make_unique<Base::Action>(
                                                             [self]
                                                             {
                                                                 if (self)
                                                                     self->showNextExpired();
                                                             }),
                                                         expired.size() == 1);
    push(std::move(params));
    addEvent(QStringLiteral("StartUp"), QStringLiteral("expiredPosts"), expired.size());
}

void ScheduleViewModel::showNextExpired()
{
    const int count = expired_.size();
    for (int step = 1; step <= count; ++step)
    {
        // With three entries, -1 leads to 0, then 1, then 2, and (2 + 1) % 3 wraps to 0. The index
        // is shared across accounts and may exceed this list: 7 gives (7 + 1) % 3 = 2. An empty
        // list never enters the loop, so there is no division by zero.
        const int index = ((lastExpiredIndex < 0 ? -1 : lastExpiredIndex) + step) % count;
        // Skips a publication that has been destroyed, or that is alive but no longer listed. Each
        // entry is tried at most once per call.
        const auto publication = expired_.at(index).toStrongRef();
        if (!publication || list_->indexOf(publication.data()) < 0)
            continue;
        // Type and week both have to match before the publication passes the filters. The index is
        // remembered only after an entry was really shown.
        period_->setFilterType(publication->publicationType());
        period_->showMoment(publication->timestamp());
        lastExpiredIndex = index;
        return;
    }
}

QString ScheduleViewModel::pagesOrigin() const
{
    // An empty result makes setSiteOrigin() keep the origin the publication already has.
    return engine_ ? QString::fromStdString(engine_->site().origin) : QString();
}

void ScheduleViewModel::addPublicaiton(const QSharedPointer<PublicationViewModel>& publication)
{
    if (!publication)
    {
        scheduleLog().write(QStringLiteral("A null publication was not added"), Base::Log::WarningLevel);
        return;
    }
    publication->setSiteOrigin(pagesOrigin());
    // This runs listChanged(), which connects the publication's signals and updates the preview.
    list_->append(publication);
    const QDate date = publication->date();
    // The start date can only move back here: with a start on the 4th, adding the 12th keeps the
    // 4th, and adding the 2nd sets the 2nd. Without a valid start date the new date is taken.
    period_->setStartDate(period_->startDate().isValid() ? std::min(period_->startDate(), date) : date);
    period_->setFilterType(publication->publicationType());
    period_->showMoment(publication->timestamp());
    updateCounters();
}

// Does nothing for a null or unlisted publication.
void ScheduleViewModel::removePublication(PublicationViewModel* publication, bool removeFromSdk)
{
    const int index = publication ? list_->indexOf(publication) : -1;
    if (index < 0)
        return;
    // When removal from the engine is asked for, it comes first. If it is refused, the row stays,
    // so the list keeps showing what the engine still holds.
    if (removeFromSdk && (!engine_ || !engine_->removeScheduledPost(engineAccount_, publication->post())))
        return;
    // The list may own the last reference, so the publication must not be used after this line.
    list_->remove(index);
    updateCounters();
}

// The unique connections keep a publication that is added twice from reporting twice. Qt supports
// this for member functions, not for lambdas. feedbackRequested is passed straight on as this
// object's own signal.
void ScheduleViewModel::connectPublication(PublicationViewModel* publication)
{
    connect(publication, &PublicationViewModel::timestampChanged, this,
            &ScheduleViewModel::publicationTimestampChanged, Qt::UniqueConnection);
    connect(publication, &PublicationViewModel::feedbackRequested, this,
            &ScheduleViewModel::feedbackRequested, Qt::UniqueConnection);
}

void ScheduleViewModel::listChanged(const Base::ListChangedSignalArgs& args)
{
    switch (args.action())
    {
    case Base::ListChangedSignalArgs::Add:
        for (const auto& item : args.items())
            if (auto* publication = qobject_cast<PublicationViewModel*>(item.data()))
                connectPublication(publication);
        preview_->update();
        break;
    case Base::ListChangedSignalArgs::Remove:
    {
        // This copy keeps the removed objects alive while their date, status and error are read
        // and their connections are cut.
        const auto removed = args.oldItems();
        if (!removed.isEmpty())
            if (auto* first = qobject_cast<PublicationViewModel*>(removed.first().data()))
            {
                recomputeStartDate(first->date());
                // The error is sent as a number only if there is one; otherwise the event carries
                // no value.
                addEvent(QStringLiteral("RemovePublication"), statusLabel(first->status()),
                         first->error() == Model::Publication::NoError
                             ? boost::none
                             : boost::optional<int>(first->error()));
            }
        preview_->update();
        for (const auto& item : removed)
            disconnect(item.data(), nullptr, this, nullptr);
        break;
    }
    case Base::ListChangedSignalArgs::Reset:
        for (const auto& item : args.oldItems())
            disconnect(item.data(), nullptr, this, nullptr);
        break;
    default:
        break;
    }
}

void ScheduleViewModel::publicationTimestampChanged()
{
    // The old date is gone with the change: recount from every listed date.
    recomputeStartDate(QDate());
}

// A valid leaving date that is not the start date cannot change the minimum, so the loop is
// skipped. An invalid date forces the recount.
void ScheduleViewModel::recomputeStartDate(const QDate& leaving)
{
    if (leaving.isValid() && leaving != period_->startDate())
        return;
    // Today is the upper bound. If today is the 10th and the list holds the 4th and the 12th, the
    // start is the 4th; without the 4th it becomes the 10th.
    QDate earliest = Scheduler::Clock::today();
    for (int i = 0; i < list_->count(); ++i)
        if (const auto publication = list_->at<PublicationViewModel>(i))
            earliest = std::min(earliest, publication->date());
    period_->setStartDate(earliest);
}

void ScheduleViewModel::updateCounters()
{
    // Index 0 counts photos and index 1 the other types. Publications that are neither Scheduled
    // nor NotPosted are left out.
    unsigned scheduled[2] = {0, 0};
    unsigned notPosted[2] = {0, 0};
    for (int i = 0; i < list_->count(); ++i)
    {
        const auto publication = list_->at<PublicationViewModel>(i);
        if (!publication)
            continue;
        const int kind = publication->publicationType() == Model::PublicationType::Photo ? 0 : 1;
        const int status = publication->status();
        if (status == Model::Publication::Scheduled)
            ++scheduled[kind];
        else if (status == Model::Publication::NotPosted)
            ++notPosted[kind];
    }
    // All four numbers are stored before the first signal, so a listener that reads several of
    // them gets one consistent set.
    scheduledPosts_ = scheduled[0];
    scheduledStories_ = scheduled[1];
    notPostedPosts_ = notPosted[0];
    notPostedStories_ = notPosted[1];
    emit scheduledPostsCountChanged();
    emit scheduledStoriesCountChanged();
    emit notPostedPostsCountChanged();
    emit notPostedStoriesCountChanged();
}

// Answers whether this post is reported as posted for the first time, and records it in the same
// call. A second call with the same living post returns false.
bool ScheduleViewModel::firstSeenPosted(const PostPtr& post)
{
    const auto gone = [](const boost::weak_ptr<velquor::instagramcommunity::Post>& seen)
    { return seen.expired(); };
    // Dropping dead references first keeps the list from growing with posts that no longer exist.
    seenPosted_.erase(std::remove_if(seenPosted_.begin(), seenPosted_.end(), gone), seenPosted_.end());
    // Two pointers of which neither is ordered before the other share one owner, so this finds the
    // same post without locking the weak reference.
    for (const auto& seen : seenPosted_)
        if (!seen.owner_before(post) && !post.owner_before(seen))
            return false;
    seenPosted_.push_back(post);
    return true;
}

// Receives each result the engine reports for this account. Listed wrappers of the post are
// updated first, then the counters, then a success is announced once.
void ScheduleViewModel::postPublished(const PostPtr& post, const boost::system::error_code& error,
                                      const boost::system::error_code& secondError)
{
    if (!post)
        return;
    scheduleLog().write(QStringLiteral("{postPublished} - postStatus - %1, error - %2")
                            .arg(int(post->GetStatus()))
                            .arg(error.value()),
                        Base::Log::InfoLevel);
    if (error)
        addEvent(QStringLiteral("PublishingError"), QString::fromStdString(error.message()),
                 secondError.value());

    bool listed = false;
    for (int i = 0; i < list_->count(); ++i)
    {
        const auto publication = list_->at<PublicationViewModel>(i);
        // The loop goes on after a match, so every wrapper of this post is updated. On failure
        // updateError() also pushes the notification.
        if (publication && publication->post() == post)
        {
            publication->updateError(error);
            listed = true;
        }
    }
    // The counters read the status from the posts, but nothing else recounts them when a result
    // arrives.
    if (listed)
        updateCounters();

    // The status has to be tested first. firstSeenPosted() records the post, so calling it for a
    // failed attempt would silence the announcement of a later success.
    if (post->GetStatus() == velquor::instagramcommunity::PostStatus::Posted && firstSeenPosted(post))
    {
        const QDateTime time = Base::Transform::timePointToDateTime(post->GetPostingTime());
        Notification::UserNotificationParams params;
        params.type = Notification::NotificationType::Done;
        params.title = QStringLiteral("Successfully published");
        params.description =
            tr("Publication scheduled on %1 was posted on Instagram")
                .arg(QLocale().toString(time, Base::Transform::usingAmPmFormat() ? QStringLiteral("h:mm ap")
                                                                                 : QStringLiteral("hh:mm")));
        // Link and origin are copied into the action, so it works without this view model. The
        // link is checked at the click; without a link there is no button.
        const QString link = QString::fromStdString(post->GetInstagramLink());
        if (!link.isEmpty())
            params.action = Notification::UserNotificationAction(
                tr("Open Publication"),
                std::make_unique<Base::Action>(
                    [link, site = pagesOrigin()]
                    {
                        if (PublicationViewModel::isSitePage(link, site))
                            QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
                    }),
                true);
        push(std::move(params));
        addEvent(QStringLiteral("PublicationPosted"), QString());
    }
    // Runs for unlisted posts too, since the preview is separate from the list.
    preview_->update();
}

} // namespace ViewModel
