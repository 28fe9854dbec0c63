#pragma once

// How an account's profile grid will look: its upcoming and just-published
// feed posts, latest first, then the posts the account already has on the
// site. GUI thread only; the loader's reports are carried here.

#include <memory>
#include <set>

#include <QObject>
#include <QStringList>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{
class ApplicationContext;
class Photo;
class UserPosts;
} // namespace instagramcommunity
} // namespace velquor

namespace ViewModel
{

class AccountViewModel;

class MobilePreviewViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* account READ accountObject CONSTANT)
    // The cells' image URLs in display order: the scheduled posts' photos,
    // then the site photos' downloaded thumbnails as file URLs, "" for one
    // whose thumbnail is not there yet.
    Q_PROPERTY(QStringList photoPaths READ photoPaths NOTIFY photoPathsChanged)
    // Set by the view while it is shown; the loader of the account's site
    // posts starts the first time (and only then runs for the preview's life).
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    using EnginePtr = boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>;
    using PhotoPtr = boost::shared_ptr<velquor::instagramcommunity::Photo>;

    MobilePreviewViewModel(AccountViewModel* account, const EnginePtr& engine, QObject* parent = nullptr);
    ~MobilePreviewViewModel() override;

    QObject* accountObject() const;
    AccountViewModel* account() const { return account_; }
    QStringList photoPaths() const { return photoPaths_; }
    bool isActive() const { return active_; }
    void setActive(bool active);

    // Rebuilds the list from the scheduled posts and the reported photos.
    // While active without a loader yet (the account does not know its
    // user) it tries to start one first.
    void update();
    // One report of the loader; action is the loader's UserPosts::Action.
    void receivePosts(const PhotoPtr& photo, int action);

signals:
    void photoPathsChanged();
    void activeChanged();

private:
    // Latest first; equal timestamps are one entry.
    struct PhotoTimestampCompare
    {
        bool operator()(const PhotoPtr& a, const PhotoPtr& b) const;
    };

    void startLoader();

    AccountViewModel* account_;
    EnginePtr engine_;
    boost::shared_ptr<velquor::instagramcommunity::UserPosts> userPosts_;
    std::set<PhotoPtr, PhotoTimestampCompare> photos_;
    QStringList photoPaths_;
    bool active_ = false;
};

} // namespace ViewModel
