#pragma once

// The help window: opens the product's web pages in the browser and owns
// the feedback form and the shortcut list of its sub-pages. GUI thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include "TandrelBase/ViewModel/ShortcutListViewModel.h"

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

class FeedbackViewModel;

class HelpViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TandrelBase::ViewModel::FeedbackViewModel* feedbackViewModel READ feedbackViewModel CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::ShortcutListViewModel* shortcutListViewModel READ shortcutListViewModel
                   CONSTANT)

public:
    HelpViewModel(boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine,
                  const QString& stage, const QList<Model::ShortcutEntry>& shortcuts,
                  QObject* parent = nullptr);
    ~HelpViewModel() override;

    FeedbackViewModel* feedbackViewModel() const { return feedback_; }
    ShortcutListViewModel* shortcutListViewModel() const { return shortcuts_; }

    // Each opens one page of the installed link table; the site's own pages
    // carry the source and locale parameters. An empty link opens nothing.
    Q_INVOKABLE void showPrivacy() const;
    Q_INVOKABLE void showHelpCenter() const;
    Q_INVOKABLE void showGettingStarted() const;
    Q_INVOKABLE void showSite() const;
    Q_INVOKABLE void showCopyright() const;
    Q_INVOKABLE void showBlog() const;
    Q_INVOKABLE void showInstagram() const;
    Q_INVOKABLE void showFacebook() const;
    Q_INVOKABLE void showTwitter() const;
    Q_INVOKABLE void showYouTube() const;
    Q_INVOKABLE void showWebinars() const;
    // Whether the show method of that name has an address to open; the
    // views disable what has none. The link table is fixed for the run.
    Q_INVOKABLE bool canShow(const QString& action) const;

private:
    FeedbackViewModel* feedback_;
    ShortcutListViewModel* shortcuts_;
};

} // namespace ViewModel
} // namespace TandrelBase
