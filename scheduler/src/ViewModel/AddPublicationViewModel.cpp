/*
 * Drives the editor for one new or edited publication, either a feed post or a story. init() or
 * edit() loads the account's scheduled posts through open(), picks the page and sets the moment.
 * Later setters change that moment and signal whatever depends on it. schedulePublication() checks
 * date, time and page, hands the parameters to the engine's scheduler and returns at once; the
 * answer comes back on this object's thread in finishScheduling(). A request number ties an answer
 * to the editor session that asked for it, and a flag marks the moment as a proposal that may
 * still be moved automatically.
 */
#include "Scheduler/ViewModel/AddPublicationViewModel.h"

#include <algorithm>
#include <chrono>

#include <QStringList>
#include <QTimer>

#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

#include <Base/Action.h>
#include <Base/Application.h>
#include <Base/Dispatch.h>
#include <Base/Log.h>
#include <Base/Qml/ImageProvider.h>
#include <Base/Transform.h>
#include <Feedback/Analytics.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>

#include "Scheduler/Clock.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"

namespace ViewModel
{

namespace ic = velquor::instagramcommunity;

namespace
{

constexpr int kProposalFirstMinutes = 30;
constexpr int kProposalStepMinutes = 5;
// Candidates 0 to 12 lie 30 to 90 minutes ahead and are taken only when entirely free. From index
// 13 on, a moment in another window will do as well.
constexpr int kProposalCandidates = 13;
// Equals 30 + 13 * 5, the first candidate judged by the looser rule, and is used when the whole
// search finds nothing.
constexpr int kProposalFallbackMinutes = 95;
// Limits both the search for a proposal and the dates that isDateValid() accepts, so change it
// with both in mind.
constexpr int kDaysAhead = 90;

// Counts whole seconds since the epoch, so the result does not depend on the time zone the
// QDateTime is expressed in; milliseconds are dropped.
ic::PostTime toPostTime(const QDateTime& moment)
{
    return ic::PostTime(std::chrono::seconds(moment.toSecsSinceEpoch()));
}

} // namespace

AddPublicationViewModel::AddPublicationViewModel(
    const EnginePtr& engine, CaptionTemplatesViewModel* captionTemplates,
    const QSharedPointer<Base::Qml::ImageProvider>& imageProvider, QObject* parent,
    const QSharedPointer<TandrelBase::ViewModel::CustomLocationPickerViewModel>& locationPicker)
    : QObject(parent), engine_(engine),
      addPost_(new AddPostViewModel(engine, locationPicker, captionTemplates, imageProvider, this)),
      addStory_(new AddStoryViewModel(imageProvider, this))
{
    // Both pages are complete before these connections are made, so signals from their
    // construction do not reach this half-built object.
    connect(addPost_, &AddPostViewModel::readyChanged, this,
            &AddPublicationViewModel::createAvailableChanged);
    connect(addStory_, &AddStoryViewModel::readyChanged, this,
            &AddPublicationViewModel::createAvailableChanged);
    // A story's number of filled parts enters the posting time check, so a new part can turn an
    // accepted proposal red. A feed post counts as one whatever its page holds, which is why
    // addPost_ has no such connection.
    connect(addStory_, &AddStoryViewModel::readyChanged, this,
            &AddPublicationViewModel::keepProposalAccepted);
}

AddPublicationViewModel::~AddPublicationViewModel() = default;

void AddPublicationViewModel::setPublicationType(PublicationType type)
{
    if (type == publicationType_)
        return;
    publicationType_ = type;
    emit publicationTypeChanged();
    emit createAvailableChanged();
    // The two types can count a different number of publications, so a proposal that suited the
    // old type is rated again for the new one.
    keepProposalAccepted();
}

int AddPublicationViewModel::publicationsCount() const
{
    // A story without photos still counts as one, so the posting time check has at least one
    // publication to rate.
    return publicationType_ == Post ? 1 : std::max(1, addStory_->partsCount());
}

// Walks forward in five-minute steps and returns the first acceptable moment. With now at
// 10:07:20, start becomes 10:08 and the candidates run 10:38, 10:43 and so on to 11:38, each
// needing a free slot. From 11:43 onwards anything that is not too close is accepted. If nothing
// fits within 90 days, 11:43 is returned without having passed the check, so a caller may still
// get a moment rated red.
QDateTime AddPublicationViewModel::proposedMoment(const std::vector<PostPtr>& others, const QDateTime& now,
                                                  int publications)
{
    // The time field shows and gives back minutes: a proposal with seconds
    // would be rated on a moment other than the one taken.
    QDateTime start(now.date(), QTime(now.time().hour(), now.time().minute()));
    // Cutting off the seconds moved the moment into the past, so it is rounded up to the next
    // minute. A now that falls exactly on a minute is left as it is.
    if (start < now)
        start = start.addSecs(60);
    const QDateTime last = now.addDays(kDaysAhead);
    for (int i = 0;; ++i)
    {
        const QDateTime candidate = start.addSecs((kProposalFirstMinutes + i * kProposalStepMinutes) * 60);
        if (candidate > last)
            break;
        const ic::PostingTimeFit fit =
            ic::PostRules::checkPostingTime(others, toPostTime(candidate), publications);
        if (fit == ic::PostingTimeFit::Free ||
            (i >= kProposalCandidates && fit != ic::PostingTimeFit::TooClose))
            return candidate;
    }
    return start.addSecs(kProposalFallbackMinutes * 60);
}

// Replaces the moment when it has become red, but only while it is still the editor's own
// proposal. A time the user picked, or one taken from an edited post, stays put and shows its
// warning. signalMoment() does not lead back here, so there is no loop.
void AddPublicationViewModel::keepProposalAccepted()
{
    if (!proposed_ || !date_.isValid() || postingTimeWarningLevel() != Red)
        return;
    date_ = proposedMoment(otherPosts_, Scheduler::Clock::now(), publicationsCount());
    signalMoment();
}

QDateTime AddPublicationViewModel::minimumDate() const
{
    // Midnight rather than the current time, so that every hour of today passes the date check;
    // isTimeValid() is what rejects the hours already gone.
    return QDateTime(Scheduler::Clock::now().date(), QTime(0, 0));
}

QDateTime AddPublicationViewModel::maximumDate() const
{
    return QDateTime(Scheduler::Clock::now().date().addDays(kDaysAhead), QTime(0, 0));
}

bool AddPublicationViewModel::isDateValid() const
{
    return date_.isValid() && date_ >= minimumDate() && date_ <= maximumDate();
}

bool AddPublicationViewModel::isTimeValid() const
{
    // Compares with the clock at the moment of the call. The answer can turn false while the
    // editor just stays open, and no signal marks that change.
    return date_.isValid() && Scheduler::Clock::now() < date_;
}

// Rates the current moment against the posts loaded by open(). Yellow is a mere warning, while red
// also blocks isCreateAvailable() and makes keepProposalAccepted() look for another moment.
// Without a valid date there is nothing to rate, and the level is green.
AddPublicationViewModel::PostingTimeWarningLevel AddPublicationViewModel::postingTimeWarningLevel() const
{
    if (!date_.isValid())
        return Green;
    switch (ic::PostRules::checkPostingTime(otherPosts_, toPostTime(date_), publicationsCount()))
    {
    case ic::PostingTimeFit::InAnotherWindow:
        return Yellow;
    case ic::PostingTimeFit::TooClose:
        return Red;
    default:
        return Green;
    }
}

bool AddPublicationViewModel::isCreateAvailable() const
{
    if (scheduling_ || postingTimeWarningLevel() == Red)
        return false;
    return isDateValid() && isTimeValid() && isPageReady();
}

bool AddPublicationViewModel::isPageReady() const
{
    return publicationType_ == Post ? addPost_->isReady() : addStory_->isReady();
}

// Common start of init() and edit(), which have checked that the account is not null. otherPosts_
// is a snapshot taken here, and it stays empty when the engine or the engine account is absent.
void AddPublicationViewModel::open(AccountViewModel* account)
{
    // Comes first, so that an answer still due for the previous session no longer counts as
    // current.
    abandonScheduling();
    // Must be cleared before the pages are filled: edit() changes the story page, whose
    // readyChanged runs keepProposalAccepted(), and a leftover flag would let that move the date.
    proposed_ = false;
    account_ = account;
    otherPosts_.clear();
    const auto engineAccount = account->account();
    addPost_->setAccount(engineAccount);
    if (engine_ && engineAccount)
        otherPosts_ = engine_->getScheduledPosts(engineAccount);
}

void AddPublicationViewModel::signalMoment()
{
    emit dateChanged();
    emit dateValidChanged();
    emit timeValidChanged();
    emit createAvailableChanged();
}

void AddPublicationViewModel::init(AccountViewModel* account, int page, const QDateTime& date)
{
    if (!account)
        return;
    open(account);
    // The type is settled before the proposal because publicationsCount() depends on it. Any other
    // page value keeps the type as it was.
    if (page == kPagePhoto)
        publicationType_ = Post;
    else if (page == kPageStoryPhoto)
        publicationType_ = Story;

    const QDateTime current = Scheduler::Clock::now();
    // A valid date on another day means the user chose that day: it is kept, starting at 00:00,
    // and is not a proposal. Today's date or an invalid one leads to a proposed moment instead, so
    // a call for today at 14:00 with free slots suggests 14:30.
    proposed_ = !(date.isValid() && date.date() != current.date());
    date_ = proposed_ ? proposedMoment(otherPosts_, current, publicationsCount())
                      : QDateTime(date.date(), QTime(0, 0));
    emit publicationTypeChanged();
    signalMoment();
}

void AddPublicationViewModel::edit(AccountViewModel* account, const PostPtr& post)
{
    if (!account || !post)
        return;
    open(account);
    editedPost_ = post;
    // A post is never rated against itself.
    otherPosts_.erase(std::remove(otherPosts_.begin(), otherPosts_.end(), post), otherPosts_.end());
    // Anything but a feed photo is edited on the story page, including stories of several parts.
    if (post->GetType() == ic::PostType::FeedPhoto)
    {
        publicationType_ = Post;
        addPost_->edit(post);
    }
    else
    {
        publicationType_ = Story;
        addStory_->edit(post);
    }
    date_ = Base::Transform::timePointToDateTime(post->GetPostingTime());
    emit publicationTypeChanged();
    emit dateChanged();
    emit dateValidChanged();
    emit timeValidChanged();
    emit editingChanged();
}

void AddPublicationViewModel::edit(AccountViewModel* account, PublicationViewModel* publication)
{
    if (publication)
        edit(account, publication->post());
}

// Does not stop the engine's work. Raising the number merely makes the pending answer outdated: if
// request 4 is running, request_ becomes 5 and finishScheduling() sees that 4 is no longer
// current.
void AddPublicationViewModel::abandonScheduling()
{
    ++request_;
    setScheduling(false);
}

void AddPublicationViewModel::reset()
{
    // Cleared ahead of addStory_->reset(), whose readyChanged would otherwise let
    // keepProposalAccepted() pick a new moment for an editor that is closing.
    proposed_ = false;
    abandonScheduling();
    editedPost_.reset();
    publicationType_ = Post;
    addPost_->reset();
    addStory_->reset();
    date_ = QDateTime();
    emit publicationTypeChanged();
    emit editingChanged();
    signalMoment();
    // The editor's view goes as this runs: once it is deleted, what it left
    // to the script engine, the picture cache and the renderer goes too, and
    // the pages its objects leave empty between those that stay go back.
    QTimer::singleShot(0, [] { Base::Application::releaseClosedViews(); });
}

void AddPublicationViewModel::setImage(const QString& imagePath)
{
    if (imagePath.isEmpty())
        return;
    if (publicationType_ == Post)
        addPost_->setImage(imagePath);
    else
        addStory_->setImage(imagePath);
}

// Changes the day and keeps the time of day, or takes 00:00 if no date was set. Picking the day
// already shown returns early and leaves a proposal a proposal.
void AddPublicationViewModel::setScheduleDate(const QDate& value)
{
    if (!value.isValid() || (date_.isValid() && date_.date() == value))
        return;
    date_ = QDateTime(value, date_.isValid() ? date_.time() : QTime(0, 0));
    // From here on the moment is the user's choice, and keepProposalAccepted() leaves it alone.
    proposed_ = false;
    signalMoment();
}

// Uses just the time part of its argument. The day comes from the current date_, or is today when
// none is set.
void AddPublicationViewModel::setScheduleTime(const QDateTime& time)
{
    if (!time.isValid() || (date_.isValid() && date_.time() == time.time()))
        return;
    date_ = QDateTime(date_.isValid() ? date_.date() : Scheduler::Clock::now().date(), time.time());
    proposed_ = false;
    signalMoment();
}

// Returns true when the engine has been given the work, not when the post exists; the outcome
// follows through schedulingFinished. On false nothing was started and that signal does not come.
bool AddPublicationViewModel::schedulePublication()
{
    if (scheduling_)
        return false;
    // The passing of time can invalidate the moment without any signal, so the view is told to
    // read these values again before they are checked.
    emit dateValidChanged();
    emit timeValidChanged();
    emit createAvailableChanged();
    if (!isDateValid() || !isTimeValid())
        return false;
    // A photo still loading would go out as the one it replaces.
    if (!isPageReady())
        return false;
    // A card removed while the editor was open has no account to post to.
    const QPointer<AccountViewModel> account = account_;
    const auto engineAccount = account ? account->account() : nullptr;
    if (!engineAccount || !engine_)
        return false;

    ic::PostParameters parameters = publicationType_ == Story ? addStory_->story() : addPost_->post();
    parameters.postingTime = toPostTime(date_);

    // Builds two lists for analytics, later joined with a bar. A story of three parts due in two
    // hours gives "Story" and "StoriesLength=3|secsToPost=7200"; a photo with a place and a
    // caption gives "Photo|Place|Caption".
    QStringList names;
    QStringList labels;
    if (parameters.type == ic::PostType::FeedPhoto && parameters.publications.size() == 1)
    {
        names << QStringLiteral("Photo");
        if (parameters.place)
            names << QStringLiteral("Place");
        if (!parameters.caption.empty())
        {
            names << QStringLiteral("Caption");
            labels << QStringLiteral("CaptionLength=%1").arg(parameters.caption.size());
        }
    }
    else
    {
        names << QStringLiteral("Story");
        labels << QStringLiteral("StoriesLength=%1").arg(parameters.publications.size());
    }
    labels << QStringLiteral("secsToPost=%1")
                  .arg(date_.toSecsSinceEpoch() - Scheduler::Clock::now().toSecsSinceEpoch());
    const QPair<QString, QString> event(names.join('|'), labels.join('|'));
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("AddPost"), event.first, event.second);

    // The photos are transformed and copied on the engine's processing
    // thread: seconds for a large photo, which the window must not wait for.
    const auto scheduler = engine_->postScheduler(engineAccount);
    // Copied because editedPost_ may be cleared or changed before the answer arrives, and that
    // answer must still know which post it was replacing.
    const PostPtr replaced = editedPost_;
    if (!scheduler)
    {
        Base::Log::error(QStringLiteral("AddPublicationViewModel"),
                         QStringLiteral("The account has no post scheduler."));
        if (replaced)
            reportBadReplace(event);
        else
            reportSDKNullptr(event);
        return false;
    }
    // Taken after the last early return, so a failed attempt leaves the numbering untouched.
    const quint64 request = ++request_;
    const auto done = Base::Dispatch::executableInContextThread(
        this, [this, request, account, replaced, event](const PostPtr& post)
        { finishScheduling(request, account, replaced, event, post); });
    // Set before the work is handed over, so an answer cannot arrive first, clear the flag and
    // then have it raised again for good.
    setScheduling(true);
    if (replaced)
        scheduler->replaceScheduledPostAsync(replaced, parameters, done);
    else
        scheduler->addScheduledPostAsync(parameters, done);
    return true;
}

// Runs for outdated answers too. Failures are reported and successes announced in either case,
// while the busy flag, the edited post and schedulingFinished are touched only if the request is
// still current.
void AddPublicationViewModel::finishScheduling(quint64 request, const QPointer<AccountViewModel>& account,
                                               const PostPtr& replaced, const QPair<QString, QString>& event,
                                               const PostPtr& post)
{
    // An answer for an editor closed meanwhile still reaches the schedule
    // and the notifications, but no longer the editor.
    const bool current = request == request_;
    if (current)
        setScheduling(false);
    if (!post)
    {
        // A refused post keeps the editor open with everything the user
        // entered.
        if (replaced)
            reportBadReplace(event);
        else
            reportSDKNullptr(event);
        if (current)
            emit schedulingFinished(false);
        return;
    }
    // The edit is over before publicationScheduled goes out, so listeners no longer find the
    // editor in editing mode.
    if (current && replaced && editedPost_ == replaced)
    {
        editedPost_.reset();
        emit editingChanged();
    }
    // The account's card may have been removed while the engine worked. The QPointer is then null
    // and there is no one to announce the post for.
    if (account)
        emit publicationScheduled(account, post, replaced);
    if (current)
        emit schedulingFinished(true);
}

// Stays silent when nothing changes, so abandonScheduling() can be called on an idle editor
// without waking the view.
void AddPublicationViewModel::setScheduling(bool value)
{
    if (scheduling_ == value)
        return;
    scheduling_ = value;
    emit schedulingChanged();
    emit createAvailableChanged();
}

// Logs the failure, counts it and shows an error notification, in that order, so the first two
// happen even when there is no notification centre.
void AddPublicationViewModel::report(const QString& logLine, const QString& action,
                                     const QPair<QString, QString>& event, const QString& title,
                                     const QString& description, const QString& problem)
{
    Base::Log::error(QStringLiteral("AddPublicationViewModel"), logLine);
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("AddPost"), action, event.first + '|' + event.second);
    auto* centre = Notification::UserNotificationCenter::instance();
    if (!centre)
        return;
    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.title = title;
    params.description = description;
    // The notification may still be on screen after this view model is gone; the guarded pointer
    // turns its button into a no-op then.
    const QPointer<AddPublicationViewModel> self(this);
    params.action = Notification::UserNotificationAction(tr("Report Problem"),
                                                         std::make_unique<Base::Action>(
                                                             [self, problem]
                                                             {
                                                                 if (self)
                                                                     emit self->feedbackRequested(problem);
                                                             }),
                                                         true);
    centre->pushNotification(Notification::UserNotification::create(std::move(params)), QString());
}

void AddPublicationViewModel::reportBadReplace(const QPair<QString, QString>& event)
{
    report(QStringLiteral("Can't remove edited post ot created one during editing"),
           QStringLiteral("EditingFailed"), event, tr("Publication can't be edited"),
           tr("Something went wrong. Try one more time or report a problem."),
           QStringLiteral(
               "AddPublication Error: Can't remove edited post ot created one during editing.Probably "
               "database error. Ask to send it to us."));
}

void AddPublicationViewModel::reportSDKNullptr(const QPair<QString, QString>& event)
{
    report(QStringLiteral("Can't add post. SDK has returned nullptr."), QStringLiteral("SdkRegretPost"),
           event, tr("Publication can't be created"), tr("Try to make another one or report a problem."),
           QStringLiteral("AddPublication Error: SDK return nullptr on context->addScheduledPost."));
}

} // namespace ViewModel
