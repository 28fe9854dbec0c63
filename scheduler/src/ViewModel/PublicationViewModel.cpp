/*
 * Wraps engine posts for the interface: create() chooses the wrapper class by post type, and the
 * getters read status, time, caption and place from the post at each call, so emitting a change
 * signal is enough to show new data. The thumbnail, the error and the site origin are stored in
 * the wrapper instead. updateError() takes the result of a publishing attempt, stores the mapped
 * error, emits the signals and pushes a notification. Its button hands the problem text on through
 * feedbackRequested. A post's link opens after isSitePage() has matched it against the site
 * origin.
 */
#include "Scheduler/ViewModel/PublicationViewModel.h"

#include <cstring>
#include <memory>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/scheduling/Post.h>

#include <Base/Action.h>
#include <Base/Qml/ImageProvider.h>
#include <Base/Transform.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>

namespace ViewModel
{

namespace
{

using velquor::instagramcommunity::PostStatus;
using velquor::instagramcommunity::PostType;

// Compares the category by its text. A code means something only within its category: 3 is
// InvalidContent under "velquor.ic.make_post" but Network under "velquor.ic.instagram".
bool inCategory(const boost::system::error_code& error, const char* name)
{
    return std::strcmp(error.category().name(), name) == 0;
}

Model::Publication::PostingError postingError(const boost::system::error_code& error)
{
    if (!error)
        return Model::Publication::NoError;
    const int code = error.value();
    if (inCategory(error, "velquor.ic.make_post"))
    {
        // Codes 1 to 3 blame the content. Of the rest, 6 counts as no error here, and 5, for
        // example, becomes Unknown.
        if (code >= 1 && code <= 3)
            return Model::Publication::InvalidContent;
        // An expired posting time shows as the Expired status.
        return code == 6 ? Model::Publication::NoError : Model::Publication::Unknown;
    }
    if (inCategory(error, "velquor.ic.instagram"))
        return code == 3 || code == 4 || code == 6 ? Model::Publication::Network
                                                   : Model::Publication::Unknown;
    return Model::Publication::Unknown;
}

// The size is passed along, so the text does not end at an embedded zero byte.
QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

// Returns null for a null post and for a type without a wrapper, so callers must test the result.
// Both story types share StoryViewModel.
QSharedPointer<PublicationViewModel> PublicationViewModel::create(const PostPtr& post)
{
    if (!post)
        return nullptr;
    switch (post->GetType())
    {
    case PostType::FeedPhoto:
        return QSharedPointer<PostViewModel>::create(post);
    case PostType::Story:
    case PostType::MultiPartStory:
        return QSharedPointer<StoryViewModel>::create(post);
    }
    return nullptr;
}

// The post must not be null, because it is dereferenced at once; create() checks this beforehand.
PublicationViewModel::PublicationViewModel(const PostPtr& post)
    : post_(post), siteOrigin_(QString::fromStdString(velquor::instagram::SiteAddress::defaults().origin))
{
    // A post without a first publication leaves the thumbnail at its default.
    if (const auto first = post_->GetFirstPublication())
        thumbnail_ = Base::Qml::PhotoFileProvider::urlOf(fromUtf8(first->GetPath()));
    // Takes over an error the post already carries, without the notification that updateError()
    // would push.
    error_ = postingError(post_->GetErrorCode());
}

PublicationViewModel::~PublicationViewModel() = default;

void PublicationViewModel::updateProperties()
{
    // The getters read the post directly, so nothing is copied here. For a listed publication,
    // timestampChanged also makes the schedule recount its start date.
    emit statusChanged();
    emit thumbnailChanged();
    emit timestampChanged();
}

int PublicationViewModel::status() const
{
    switch (post_->GetStatus())
    {
    case PostStatus::Scheduled:
        return Model::Publication::Scheduled;
    case PostStatus::InProgress:
        return Model::Publication::InProgress;
    case PostStatus::Posted:
        return Model::Publication::Posted;
    // Reserved is shown as NotPosted, so the schedule's counters include it among the publications
    // not posted.
    case PostStatus::NotPosted:
    case PostStatus::Reserved:
        return Model::Publication::NotPosted;
    case PostStatus::Expired:
        return Model::Publication::Expired;
    default:
        return Model::Publication::None;
    }
}

QDateTime PublicationViewModel::timestamp() const
{
    return Base::Transform::timePointToDateTime(post_->GetPostingTime());
}

// Handles both outcomes. Success clears the stored error and returns; failure stores the mapped
// error, builds a text for its category and pushes a pinned notification.
void PublicationViewModel::updateError(const boost::system::error_code& error)
{
    // The status comes live from the post and may have changed with either outcome, so this is
    // emitted before the two paths part.
    emit statusChanged();
    if (!error)
    {
        error_ = Model::Publication::NoError;
        emit errorChanged();
        return;
    }

    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.pin = true;
    params.title = tr("Failed to publish");
    const QString generic = tr("Something went wrong. We don’t know for sure what it was.");
    const QString code = QString::number(error.value());
    QString problem;
    // Must be set before the branches below, which choose their text by it: make_post code 2 gives
    // InvalidContent and the image text, while code 5 gives Unknown and the generic text.
    error_ = postingError(error);
    // Code 6 leaves the problem text empty, so an expired time is explained but offers no report
    // button.
    if (inCategory(error, "velquor.ic.make_post"))
    {
        if (error_ == Model::Publication::InvalidContent)
        {
            params.description =
                tr("Instagram didn’t appreciate this image. Please try uploading another one.");
            problem = QStringLiteral("Error occured - MakePostError::WrongParameters ") + code;
        }
        else if (error.value() == 6)
            params.description = tr("Publication time expired. Try to make another publication.");
        else
        {
            params.description = generic;
            problem = QStringLiteral("Unknown Error occured - MakePostError ") + code;
        }
    }
    else if (inCategory(error, "velquor.ic.instagram"))
    {
        if (error_ == Model::Publication::Network)
        {
            params.description =
                tr("Publishing was interrupted by a connection error or an Instagram issue. Please check if "
                   "everything’s OK on your end and try again.");
            problem = QStringLiteral("Instagram request error occured - InstagramError::") + code;
        }
        else
        {
            params.description = generic;
            problem = QStringLiteral("Unknown Instagram request error occured - InstagramError::") + code;
        }
    }
    else
    {
        params.description = generic;
        problem = QStringLiteral("Unknown error occured - ") + QString::fromUtf8(error.category().name()) +
                  QStringLiteral("::") + code;
    }
    emit errorChanged();

    if (!problem.isEmpty())
    {
        // The notification may still be on screen when this object is destroyed. The guarded
        // pointer is null by then, and the click does nothing.
        const QPointer<PublicationViewModel> self(this);
        params.action =
            Notification::UserNotificationAction(tr("Report Problem"),
                                                 std::make_unique<Base::Action>(
                                                     [self, problem]
                                                     {
                                                         if (self)
                                                             emit self->feedbackRequested(problem);
                                                     }),
                                                 true);
    }
    // The parameters are moved into the notification and must not be used afterwards. Without a
    // notification centre, the failure still shows through the error property.
    if (auto* centre = Notification::UserNotificationCenter::instance())
        centre->pushNotification(Notification::UserNotification::create(std::move(params)), QString());
}

// An empty origin keeps the current one. ScheduleViewModel::pagesOrigin() returns an empty string
// when it has no engine.
void PublicationViewModel::setSiteOrigin(const QString& origin)
{
    if (!origin.isEmpty())
        siteOrigin_ = origin;
}

bool PublicationViewModel::isSitePage(const QString& address, const QString& siteOrigin)
{
    // Strict mode makes a malformed address invalid instead of having it corrected. The host must
    // be equal apart from letter case, so a subdomain does not match. A missing port counts as 443
    // on both sides: a link without a port matches an origin that names 443, but a link with port
    // 8443 does not.
    const QUrl url(address, QUrl::StrictMode);
    const QUrl site(siteOrigin);
    // The address comes from the site's replies: only the site's own pages open.
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           url.host().compare(site.host(), Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty() &&
           url.port(443) == site.port(443);
}

void PostViewModel::updateProperties()
{
    PublicationViewModel::updateProperties();
    emit captionChanged();
    emit locationChanged();
    emit linkInBioChanged();
}

void PostViewModel::copyCaption() const
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(caption());
}

void PostViewModel::showOnInstagram() const
{
    // An empty link fails isSitePage(), so nothing opens. The link is parsed again in the same
    // strict mode, so the URL opened is the one that was checked.
    const QString link = fromUtf8(post()->GetInstagramLink());
    if (isSitePage(link, pagesOrigin()))
        QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
}

QString PostViewModel::caption() const
{
    return fromUtf8(post()->GetCaption());
}

QString PostViewModel::location() const
{
    // The place is optional; without one the location is an empty string.
    const auto place = post()->GetPlace();
    return place ? fromUtf8(place->name()) : QString();
}

StoryViewModel::StoryViewModel(const PostPtr& post)
    : PublicationViewModel(post), partsCount_(quint8(post->GetPublicationsCount()))
{
}

} // namespace ViewModel
