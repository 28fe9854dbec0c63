#pragma once

// The publication editor: one account's new or edited post or story, its
// posting moment with the date and time rules, the rating of that moment
// against the account's other scheduled posts, and the hand-over to the
// engine. One object for the whole application, reused for every opening.
// GUI thread only.

#include <vector>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

namespace Base
{
namespace Qml
{
class ImageProvider;
}
} // namespace Base

namespace velquor
{
namespace instagramcommunity
{
class ApplicationContext;
}
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{
class CustomLocationPickerViewModel;
}
} // namespace TandrelBase

namespace ViewModel
{

class AccountViewModel;
class AddPostViewModel;
class AddStoryViewModel;
class CaptionTemplatesViewModel;
class PublicationViewModel;

class AddPublicationViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PublicationType publicationType READ publicationType WRITE setPublicationType NOTIFY
                   publicationTypeChanged)
    Q_PROPERTY(ViewModel::AddPostViewModel* addPostViewModel READ addPostViewModel CONSTANT)
    Q_PROPERTY(ViewModel::AddStoryViewModel* addStoryViewModel READ addStoryViewModel CONSTANT)
    Q_PROPERTY(QDateTime date READ date NOTIFY dateChanged)
    Q_PROPERTY(bool dateValid READ isDateValid NOTIFY dateValidChanged)
    Q_PROPERTY(bool timeValid READ isTimeValid NOTIFY timeValidChanged)
    Q_PROPERTY(bool createAvailable READ isCreateAvailable NOTIFY createAvailableChanged)
    Q_PROPERTY(PostingTimeWarningLevel postingTimeWarningLevel READ postingTimeWarningLevel NOTIFY
                   createAvailableChanged)
    Q_PROPERTY(bool editing READ isEditing NOTIFY editingChanged)
    // The engine is preparing the post the editor handed over.
    Q_PROPERTY(bool scheduling READ isScheduling NOTIFY schedulingChanged)
    Q_PROPERTY(QLocale calendarLocale READ calendarLocale CONSTANT)

public:
    enum PublicationType
    {
        Post = 0,
        Story = 1,
    };
    Q_ENUM(PublicationType)

    enum PostingTimeWarningLevel
    {
        Green = 0,
        Yellow = 1,
        Red = 2,
    };
    Q_ENUM(PostingTimeWarningLevel)

    // The schedule's page kinds (Model::PublicationType): 1 to 49 are posts,
    // 50 a story.
    static constexpr int kPagePhoto = 1;
    static constexpr int kPageStoryPhoto = 50;

    using EnginePtr = boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>;
    using PostPtr = boost::shared_ptr<velquor::instagramcommunity::Post>;

    AddPublicationViewModel(const EnginePtr& engine, CaptionTemplatesViewModel* captionTemplates,
                            const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                            QObject* parent = nullptr,
                            const QSharedPointer<TandrelBase::ViewModel::CustomLocationPickerViewModel>&
                                locationPicker = nullptr);
    ~AddPublicationViewModel() override;

    PublicationType publicationType() const { return publicationType_; }
    void setPublicationType(PublicationType type);
    AddPostViewModel* addPostViewModel() const { return addPost_; }
    AddStoryViewModel* addStoryViewModel() const { return addStory_; }
    QDateTime date() const { return date_; }
    bool isDateValid() const;
    bool isTimeValid() const;
    bool isCreateAvailable() const;
    PostingTimeWarningLevel postingTimeWarningLevel() const;
    bool isEditing() const { return static_cast<bool>(editedPost_); }
    bool isScheduling() const { return scheduling_; }
    QLocale calendarLocale() const { return QLocale::system(); }

    // Opens a scheduled post of the account.
    void edit(AccountViewModel* account, const PostPtr& post);
    // The schedule's edit request: the publication's post.
    Q_INVOKABLE void edit(ViewModel::AccountViewModel* account, ViewModel::PublicationViewModel* publication);
    Q_INVOKABLE void init(ViewModel::AccountViewModel* account, int page, const QDateTime& date);
    Q_INVOKABLE void init(ViewModel::AccountViewModel* account, int page)
    {
        init(account, page, QDateTime());
    }
    Q_INVOKABLE void reset();
    Q_INVOKABLE QDateTime minimumDate() const;
    Q_INVOKABLE QDateTime maximumDate() const;
    Q_INVOKABLE void setImage(const QString& imagePath);
    Q_INVOKABLE void setScheduleDate(const QDate& value);
    Q_INVOKABLE void setScheduleTime(const QDateTime& time);
    // The moment a new publication of that many photos is proposed at: on a
    // whole minute, as the time field holds it, from half an hour after now
    // in five-minute steps, the first one the posting-time rule rates free
    // among the first thirteen, else the first after them it does not
    // refuse.
    static QDateTime proposedMoment(const std::vector<PostPtr>& others, const QDateTime& now,
                                    int publications);
    // Hands the post to the engine and returns at once: false, with the
    // editor and its input kept, when the moment is invalid, the account is
    // gone or a post is already being handed over. The engine's answer ends
    // in schedulingFinished; reset() and a new opening stop waiting for it.
    Q_INVOKABLE bool schedulePublication();

signals:
    void publicationTypeChanged();
    void dateChanged();
    void captionChanged();
    void linkInBioChanged();
    void dateValidChanged();
    void timeValidChanged();
    void editingChanged();
    void createAvailableChanged();
    void createWarningLevelChanged();
    void feedbackRequested(const QString& problem);
    // The engine took the post (replacing `replaced` when not null): the
    // account's schedule lists it.
    void publicationScheduled(ViewModel::AccountViewModel* account, const PostPtr& post,
                              const PostPtr& replaced);
    void schedulingChanged();
    // The engine took the post, or refused it (the editor stays open and a
    // notification says so).
    void schedulingFinished(bool scheduled);

private:
    void open(AccountViewModel* account);
    // Photos the moment is rated for: one at least.
    int publicationsCount() const;
    // A proposal the rule now refuses (the story grew, the page changed)
    // moves to one it accepts; a moment the user chose stays.
    void keepProposalAccepted();
    // The shown page has its photos, none loading, and passes its checks.
    bool isPageReady() const;
    void abandonScheduling();
    void setScheduling(bool value);
    void finishScheduling(quint64 request, const QPointer<AccountViewModel>& account, const PostPtr& replaced,
                          const QPair<QString, QString>& event, const PostPtr& post);
    void signalMoment();
    void reportBadReplace(const QPair<QString, QString>& event);
    void reportSDKNullptr(const QPair<QString, QString>& event);
    void report(const QString& logLine, const QString& action, const QPair<QString, QString>& event,
                const QString& title, const QString& description, const QString& problem);

    EnginePtr engine_;
    QPointer<AccountViewModel> account_;
    std::vector<PostPtr> otherPosts_;
    PostPtr editedPost_;
    PublicationType publicationType_ = Post;
    AddPostViewModel* addPost_;
    AddStoryViewModel* addStory_;
    QDateTime date_;
    // date_ is the editor's proposal, not touched by the user.
    bool proposed_ = false;
    bool scheduling_ = false;
    // Counts hand-overs; an answer for an older one finds the editor moved on.
    quint64 request_ = 0;
};

} // namespace ViewModel
