#pragma once

// The story page of the publication editor: up to 30 parts, each a photo
// draft, in a list whose last draft is an empty placeholder while fewer
// than 30 parts are filled. New photos only ever fill the placeholder; a
// photo given to a filled part replaces it. GUI thread only.

#include <QObject>
#include <QSharedPointer>
#include <QUrl>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

namespace Base
{
class ListChangedSignalArgs;
class NotifyList;
class NotifyListModel;
namespace Qml
{
class ImageProvider;
}
} // namespace Base

namespace ViewModel
{

class PhotoDraftViewModel;

class AddStoryViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Base::NotifyListModel* storyDrafts READ storyDrafts CONSTANT)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    static constexpr int kMaxParts = 30;

    explicit AddStoryViewModel(const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                               QObject* parent = nullptr);
    ~AddStoryViewModel() override;

    Base::NotifyListModel* storyDrafts() const { return model_; }
    Base::NotifyList* drafts() const { return drafts_; }
    // Null outside the list.
    QSharedPointer<PhotoDraftViewModel> draftAt(int index) const;

    Q_INVOKABLE void reset();
    // Refused (false) outside the list and for the placeholder.
    Q_INVOKABLE bool remove(int index);
    // An empty placeholder waits for a photo.
    Q_INVOKABLE bool canAddPhoto() const;
    Q_INVOKABLE bool addFromClipboard();
    // A file dropped on the cell at index: it fills the placeholder or
    // replaces a filled part. Only local files are taken.
    Q_INVOKABLE bool dropUrl(int index, const QUrl& url);

    // Fills the placeholder; false when there is none or the photo is refused.
    bool setImage(const QString& path);
    void edit(const boost::shared_ptr<velquor::instagramcommunity::Post>& post);
    velquor::instagramcommunity::PostParameters story() const;
    // Filled drafts.
    int partsCount() const;
    // A filled part, none refused and none loading.
    bool isReady() const;

signals:
    void readyChanged();

private slots:
    void draftImageChanged(bool wasReady);

private:
    void addNewDraft();
    // The empty last draft; null when all 30 parts are filled.
    QSharedPointer<PhotoDraftViewModel> placeholder() const;
    void appendPlaceholderIfMissing();
    void connectDraft(PhotoDraftViewModel* draft);
    void disconnectDraft(PhotoDraftViewModel* draft);
    void listChanged(const Base::ListChangedSignalArgs& args);

    QSharedPointer<Base::Qml::ImageProvider> imageProvider_;
    Base::NotifyList* drafts_;
    Base::NotifyListModel* model_;
};

} // namespace ViewModel
