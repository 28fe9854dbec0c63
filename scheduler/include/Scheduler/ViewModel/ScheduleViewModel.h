#pragma once

// The schedule of one account: a publication view model for every post and
// story the engine's post scheduler keeps for it, offered week by week and
// day by day, with the counters of the accounts screen's badges. The list
// changes only through the editor, the user's removals and the engine's
// change notifications. GUI thread only.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QUrl>

#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <Base/ListChangedSignalArgs.h>

#include "Scheduler/Model/Publication.h"

namespace velquor
{
namespace instagramcommunity
{
class Account;
class ApplicationContext;
class Post;
} // namespace instagramcommunity
} // namespace velquor

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace ViewModel
{

class AccountViewModel;
class MobilePreviewViewModel;
class PublicationViewModel;

// One day of the shown week, ordered by time.
class DateFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QDateTime date READ date NOTIFY dateChanged)

public:
    explicit DateFilter(QObject* parent = nullptr);

    QDateTime date() const { return date_.startOfDay(); }
    // Signals only a different date.
    void setDate(const QDate& date);

signals:
    void dateChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QDate date_;
};

// The publications of one kind in the shown week, and paging between weeks.
// A week starts on the locale's first day of the week.
class PeriodFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(Model::PublicationType filterType READ filterTypeValue NOTIFY filterTypeChanged)
    Q_PROPERTY(QDateTime periodBegin READ periodBegin NOTIFY periodChanged)
    Q_PROPERTY(QDateTime periodEnd READ periodEnd NOTIFY periodChanged)
    Q_PROPERTY(bool moveNextAvailable READ moveNextAvailable NOTIFY periodChanged)
    Q_PROPERTY(bool movePreviousAvailable READ movePreviousAvailable NOTIFY periodChanged)
    Q_PROPERTY(bool moveToThisWeekAvailable READ moveToThisWeekAvailable NOTIFY periodChanged)
    Q_PROPERTY(QList<QObject*> dateFilters READ dateFilters NOTIFY dateFiltersChanged)
    Q_PROPERTY(QDateTime inSight READ inSight NOTIFY inSightChanged)

public:
    // Weeks as `region` has them: the system's region, whatever language
    // the window speaks.
    explicit PeriodFilter(QObject* parent = nullptr, const QLocale& region = QLocale::system());

    Q_INVOKABLE void setFilterType(Model::PublicationType::Type type);
    Q_INVOKABLE void moveToNextWeek();
    Q_INVOKABLE void moveToPreviousWeek();
    Q_INVOKABLE void moveToThisWeek();
    // Today's week shows now in sight, another week its first day.
    Q_INVOKABLE void moveToDate(QDate date);
    // The week of that moment, with the moment in sight.
    void showMoment(const QDateTime& moment);

    Model::PublicationType::Type filterType() const { return filterType_; }
    Model::PublicationType filterTypeValue() const { return filterType_; }
    QDateTime periodBegin() const { return begin_.startOfDay(); }
    QDateTime periodEnd() const { return end_.startOfDay(); }
    QDate beginDate() const { return begin_; }
    QDate endDate() const { return end_; }
    bool moveNextAvailable() const;
    bool movePreviousAvailable() const;
    bool moveToThisWeekAvailable() const;
    QList<QObject*> dateFilters() const { return dateFilters_; }
    // What the week keeps in sight: now at first and on "Today", a
    // publication's time once it was added or edited, a paged week's first
    // day. Signalled also when the same moment is shown again.
    QDateTime inSight() const { return inSight_; }

    // The earliest day the user may page back to.
    QDate startDate() const { return startDate_; }
    void setStartDate(const QDate& date);

    // The first day of the date's week in the region.
    QDate weekStart(const QDate& date) const;

signals:
    void filterTypeChanged();
    void periodChanged();
    void dateFiltersChanged();
    void inSightChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void updatePeriod();

    Model::PublicationType::Type filterType_ = Model::PublicationType::Photo;
    QList<QObject*> dateFilters_;
    QDate begin_;
    QDate end_;
    QDate startDate_;
    QDateTime inSight_;
    QLocale region_;
};

class ScheduleViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PeriodFilter* period READ period CONSTANT)
    Q_PROPERTY(unsigned scheduledPostsCount READ scheduledPostsCount NOTIFY scheduledPostsCountChanged)
    Q_PROPERTY(unsigned scheduledStoriesCount READ scheduledStoriesCount NOTIFY scheduledStoriesCountChanged)
    Q_PROPERTY(unsigned notPostedPostsCount READ notPostedPostsCount NOTIFY notPostedPostsCountChanged)
    Q_PROPERTY(unsigned notPostedStoriesCount READ notPostedStoriesCount NOTIFY notPostedStoriesCountChanged)
    Q_PROPERTY(MobilePreviewViewModel* mobilePreview READ mobilePreview CONSTANT)

public:
    using EnginePtr = boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>;
    using PostPtr = boost::shared_ptr<velquor::instagramcommunity::Post>;

    enum CounterAction
    {
        Added = 0,
        Removed = 1,
        StatusChanged = 2,
    };

    // Starts the account's post scheduler and loads its publications.
    ScheduleViewModel(AccountViewModel* account, const EnginePtr& engine, QObject* parent = nullptr);
    ~ScheduleViewModel() override;

    // After the engine accepted a new or replaced post.
    void addPublicaiton(const QSharedPointer<PublicationViewModel>& publication);
    // Refused by the engine: the publication stays listed.
    Q_INVOKABLE void removePublication(PublicationViewModel* publication, bool removeFromSdk = true);

    // A dropped address as a local path; empty for anything that is not a
    // local file, so a drop never hands a remote or odd address on.
    Q_INVOKABLE static QString localFile(const QUrl& url);

    PeriodFilter* period() const { return period_; }
    MobilePreviewViewModel* mobilePreview() const { return preview_; }
    unsigned scheduledPostsCount() const { return scheduledPosts_; }
    unsigned scheduledStoriesCount() const { return scheduledStories_; }
    unsigned notPostedPostsCount() const { return notPostedPosts_; }
    unsigned notPostedStoriesCount() const { return notPostedStories_; }
    unsigned scheduledPublicationsCount() const { return scheduledPosts_ + scheduledStories_; }

    // The listed publications in insertion order.
    QList<QSharedPointer<PublicationViewModel>> publications() const;
    // The list model (roles "object" and "timestamp").
    Base::NotifyListModel* listModel() const { return model_; }

signals:
    void scheduledPostsCountChanged();
    void scheduledStoriesCountChanged();
    void notPostedPostsCountChanged();
    void notPostedStoriesCountChanged();
    // "Report Problem" of a publication's failure notification.
    void feedbackRequested(QString problem);

private slots:
    void listChanged(const Base::ListChangedSignalArgs& args);
    void publicationTimestampChanged();

private:
    void loadPublications();
    void postPublished(const PostPtr& post, const boost::system::error_code& error,
                       const boost::system::error_code& secondError);
    // Counted from the listed publications' current statuses, so a repeated
    // notification never counts twice.
    void updateCounters();
    void recomputeStartDate(const QDate& leaving);
    void showNextExpired();
    void connectPublication(PublicationViewModel* publication);
    // The site whose pages publications may open: the engine's.
    QString pagesOrigin() const;
    // Whether the post was first seen posted now: every announcement reads
    // the post's current status, so one handled late (the start of the try)
    // sees it posted too.
    bool firstSeenPosted(const PostPtr& post);

    AccountViewModel* account_;
    boost::shared_ptr<velquor::instagramcommunity::Account> engineAccount_;
    EnginePtr engine_;
    boost::signals2::scoped_connection subscription_;
    std::vector<boost::weak_ptr<velquor::instagramcommunity::Post>> seenPosted_;
    Base::NotifyList* list_ = nullptr;
    Base::NotifyListModel* model_ = nullptr;
    PeriodFilter* period_ = nullptr;
    MobilePreviewViewModel* preview_ = nullptr;
    unsigned scheduledPosts_ = 0;
    unsigned scheduledStories_ = 0;
    unsigned notPostedPosts_ = 0;
    unsigned notPostedStories_ = 0;
    QList<QWeakPointer<PublicationViewModel>> expired_;
};

} // namespace ViewModel
