#pragma once

// One scheduled post or story of the engine as the schedule shows it: kind,
// status, why it failed, time and thumbnail; caption, place and links for a
// post, the number of parts for a story. Status and time are read from the
// engine post on every access. GUI thread only.

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "Scheduler/Model/Publication.h"

namespace velquor
{
namespace instagramcommunity
{
class Post;
}
} // namespace velquor

namespace ViewModel
{

class PublicationViewModel : public QObject, public QEnableSharedFromThis<PublicationViewModel>
{
    Q_OBJECT
    Q_PROPERTY(Model::PublicationType publicationType READ publicationTypeValue CONSTANT)
    Q_PROPERTY(int error READ error NOTIFY errorChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp NOTIFY timestampChanged)
    Q_PROPERTY(QString thumbnail READ thumbnail NOTIFY thumbnailChanged)

public:
    using PostPtr = boost::shared_ptr<velquor::instagramcommunity::Post>;

    // A post view model for a feed post, a story view model for a story of
    // one or more parts, null for any other engine type.
    static QSharedPointer<PublicationViewModel> create(const PostPtr& post);
    ~PublicationViewModel() override;

    virtual Model::PublicationType::Type publicationType() const = 0;
    virtual void updateProperties();

    Model::PublicationType publicationTypeValue() const { return publicationType(); }
    const PostPtr& post() const { return post_; }
    int error() const { return error_; }
    int status() const;
    QDateTime timestamp() const;
    QDate date() const { return timestamp().date(); }
    QString thumbnail() const { return thumbnail_; }

    // The engine's outcome of an attempt: a failure becomes the posting
    // error and a pinned "Failed to publish" notification.
    void updateError(const boost::system::error_code& error);

    // The site whose pages "Show on Instagram" may open: the https origin
    // of the engine the schedule runs on; the real site until it is set.
    void setSiteOrigin(const QString& origin);
    QString pagesOrigin() const { return siteOrigin_; }
    // True for an https address on the host and port of the site's origin.
    static bool isSitePage(const QString& address, const QString& siteOrigin);

signals:
    void errorChanged();
    void statusChanged();
    void timestampChanged();
    void thumbnailChanged();
    void feedbackRequested(QString problem);

protected:
    explicit PublicationViewModel(const PostPtr& post);

private:
    PostPtr post_;
    QString thumbnail_;
    QString siteOrigin_;
    int error_ = Model::Publication::NoError;
};

class PostViewModel : public PublicationViewModel
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString linkInBio READ linkInBio NOTIFY linkInBioChanged)

public:
    explicit PostViewModel(const PostPtr& post) : PublicationViewModel(post) {}

    Model::PublicationType::Type publicationType() const override { return Model::PublicationType::Photo; }
    void updateProperties() override;

    Q_INVOKABLE void copyCaption() const;
    Q_INVOKABLE void showOnInstagram() const;

    QString caption() const;
    QString location() const;
    QString linkInBio() const { return QString(); }

signals:
    void captionChanged();
    void locationChanged();
    void linkInBioChanged();
};

class StoryViewModel : public PublicationViewModel
{
    Q_OBJECT
    Q_PROPERTY(quint8 partsCount READ partsCount NOTIFY partsCountChanged)

public:
    explicit StoryViewModel(const PostPtr& post);

    Model::PublicationType::Type publicationType() const override
    {
        return Model::PublicationType::StoryPhoto;
    }
    quint8 partsCount() const { return partsCount_; }

signals:
    void partsCountChanged();

private:
    quint8 partsCount_ = 0;
};

} // namespace ViewModel
