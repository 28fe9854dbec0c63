#pragma once

// The post page of the publication editor: one feed photo, its caption with
// the engine's text rules, and its place: typed (suggestions from recent
// locations and Instagram's place search) or picked on the map. GUI thread
// only.

#include <QObject>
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
class Account;
class ApplicationContext;
class Place;
} // namespace instagramcommunity
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{
class CustomLocationPickerViewModel;
class LocationContainerViewModel;
class PickLocationViewModel;
} // namespace ViewModel
} // namespace TandrelBase

namespace ViewModel
{

class CaptionTemplatesViewModel;
class PhotoDraftViewModel;

class AddPostViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ViewModel::PhotoDraftViewModel* photoDraft READ photoDraft CONSTANT)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(CaptionError captionError READ captionError NOTIFY captionChanged)
    // The name the views have always read.
    Q_PROPERTY(quint16 maxCaptionLenth READ maxCaptionLength CONSTANT)
    Q_PROPERTY(quint8 maxHashtagsCount READ maxHashtagsCount CONSTANT)
    Q_PROPERTY(QString linkInBio READ linkInBio WRITE setLinkInBio NOTIFY linkInBioChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(ViewModel::CaptionTemplatesViewModel* captionTemplatesViewModel READ captionTemplatesViewModel
                   CONSTANT)
    Q_PROPERTY(
        TandrelBase::ViewModel::LocationContainerViewModel* locationContainer READ locationContainer CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::PickLocationViewModel* pickLocationViewModel READ pickLocationViewModel
                   CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::CustomLocationPickerViewModel* customLocationPickerViewModel READ
                   customLocationPickerViewModel CONSTANT)

public:
    enum CaptionError
    {
        NoError = -1,
        TooManyHashtags = 0,
        ContainEmail = 1,
        TooLongSequenceOfIdenticalSymbols = 2,
    };
    Q_ENUM(CaptionError)

    AddPostViewModel(
        const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
        const QSharedPointer<TandrelBase::ViewModel::CustomLocationPickerViewModel>& locationPicker,
        CaptionTemplatesViewModel* captionTemplates,
        const QSharedPointer<Base::Qml::ImageProvider>& imageProvider, QObject* parent = nullptr);
    // Without place search or map picker.
    AddPostViewModel(CaptionTemplatesViewModel* captionTemplates,
                     const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                     QObject* parent = nullptr);
    ~AddPostViewModel() override;

    static quint16 maxCaptionLength() { return 2200; }
    static quint8 maxHashtagsCount() { return 30; }

    PhotoDraftViewModel* photoDraft() const { return photoDraft_; }
    QString caption() const { return caption_; }
    // Longer than maxCaptionLength() UTF-16 units: refused, the old caption
    // stays and captionChanged still tells the view to show it again.
    void setCaption(const QString& caption);
    CaptionError captionError() const { return captionError_; }
    QString linkInBio() const { return linkInBio_; }
    void setLinkInBio(const QString& link);
    CaptionTemplatesViewModel* captionTemplatesViewModel() const { return captionTemplates_; }
    TandrelBase::ViewModel::LocationContainerViewModel* locationContainer() const
    {
        return container_.data();
    }
    TandrelBase::ViewModel::PickLocationViewModel* pickLocationViewModel() const { return pick_; }
    TandrelBase::ViewModel::CustomLocationPickerViewModel* customLocationPickerViewModel() const
    {
        return picker_.data();
    }
    // The place of the attached location; none for a location of no place.
    boost::shared_ptr<velquor::instagramcommunity::Place> place() const;
    // The suggestion sources for the account: the picker's recent locations
    // (3 at most), then Instagram's places (6 at most).
    void setAccount(const boost::shared_ptr<velquor::instagramcommunity::Account>& account);

    bool setImage(const QString& path);
    void edit(const boost::shared_ptr<velquor::instagramcommunity::Post>& post);
    // Empty (no publications, type 0) while not ready.
    velquor::instagramcommunity::PostParameters post() const;
    // A photo and none loading, and a caption the rules let through.
    bool isReady() const;

    Q_INVOKABLE void reset();

signals:
    void captionChanged();
    void linkInBioChanged();
    void readyChanged();

private:
    PhotoDraftViewModel* photoDraft_;
    QString caption_;
    CaptionError captionError_ = NoError;
    QString linkInBio_;
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    QSharedPointer<TandrelBase::ViewModel::LocationContainerViewModel> container_;
    TandrelBase::ViewModel::PickLocationViewModel* pick_;
    QSharedPointer<TandrelBase::ViewModel::CustomLocationPickerViewModel> picker_;
    CaptionTemplatesViewModel* captionTemplates_;
};

} // namespace ViewModel
