#include "TandrelBase/ViewModel/HelpViewModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <Base/Logger.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Feedback/UrlParams.h>

#include "TandrelBase/LogChannel.h"
#include "TandrelBase/Model/ApplicationLinks.h"
#include "TandrelBase/ViewModel/FeedbackViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

using LinkGetter = QString (Feedback::Links::*)() const;

// Opens one link of the table; site pages say where the visitor comes from.
void openLink(LinkGetter getter, const char* name, bool siteParams)
{
    static const Base::Logger<AppTandrelChannel, HelpViewModel> log;
    const Model::ApplicationLinks* links = Model::ApplicationLinks::instance();
    QString link = links ? (links->*getter)() : QString();
    if (link.isEmpty())
    {
        log.write(QStringLiteral("No address for %1: nothing opened").arg(QLatin1String(name)),
                  Base::Log::InfoLevel);
        return;
    }
    if (siteParams && Feedback::UrlParams::instance())
        link = Feedback::UrlParams::instance()->addParams(
            link, Feedback::UrlParams::Options(Feedback::UrlParams::SourceOption |
                                               Feedback::UrlParams::LocaleOption));
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

} // namespace

// --- ShortcutViewModel ---

ShortcutViewModel::ShortcutViewModel(const Model::ShortcutEntry& entry, QObject* parent)
    : QObject(parent), type_(entry.type), command_(entry.command), description_(entry.description)
{
}

void ShortcutViewModel::setCommand(const QString& command)
{
    if (command_ == command)
        return;
    command_ = command;
    emit commandChanged();
}

// --- ShortcutListFilter ---

ShortcutListFilter::ShortcutListFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

void ShortcutListFilter::setFilterMode(const QString& mode)
{
    if (filterMode_ == mode)
        return;
    filterMode_ = mode;
    emit filterModeChanged();
    invalidateFilter();
}

void ShortcutListFilter::setAllText(const QString& text)
{
    allText_ = text;
    invalidateFilter();
}

bool ShortcutListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (filterMode_ == allText_)
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto* shortcut =
        qobject_cast<ShortcutViewModel*>(index.data(Base::NotifyListModel::ObjectRole).value<QObject*>());
    return shortcut && shortcut->type() == filterMode_;
}

// --- ShortcutListViewModel ---

ShortcutListViewModel::ShortcutListViewModel(const QList<Model::ShortcutEntry>& entries, QObject* parent)
    : QObject(parent), list_(new Base::NotifyList),
      listModel_(new Base::NotifyListModel(list_, QStringList())), filter_(new ShortcutListFilter)
{
    const QString all = QCoreApplication::translate("QCoreApplication", "All");
    filter_->setAllText(all);
    filter_->setFilterMode(all);
    filter_->setSourceModel(listModel_);
    modes_.append(all);

    Base::NotifyList::Items items;
    for (const Model::ShortcutEntry& entry : entries)
    {
        items.append(QSharedPointer<QObject>(new ShortcutViewModel(entry)));
        if (!modes_.contains(entry.type, Qt::CaseSensitive))
            modes_.append(entry.type);
    }
    list_->append(items);
}

ShortcutListViewModel::~ShortcutListViewModel()
{
    list_->clear();
    delete filter_;
    delete listModel_;
    delete list_;
}

// --- HelpViewModel ---

HelpViewModel::HelpViewModel(boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine,
                             const QString& stage, const QList<Model::ShortcutEntry>& shortcuts,
                             QObject* parent)
    : QObject(parent), feedback_(new FeedbackViewModel(std::move(engine), stage)),
      shortcuts_(new ShortcutListViewModel(shortcuts))
{
}

HelpViewModel::~HelpViewModel()
{
    delete shortcuts_;
    delete feedback_;
}

void HelpViewModel::showPrivacy() const
{
    openLink(&Feedback::Links::webPrivacyUrl, "privacy", true);
}

void HelpViewModel::showHelpCenter() const
{
    openLink(&Feedback::Links::webHelpUrl, "help centre", true);
}

void HelpViewModel::showGettingStarted() const
{
    openLink(&Feedback::Links::webGettingStarted, "getting started", true);
}

void HelpViewModel::showSite() const
{
    openLink(&Feedback::Links::webUrl, "site", true);
}

void HelpViewModel::showCopyright() const
{
    openLink(&Feedback::Links::webCopyrightUrl, "copyright", true);
}

void HelpViewModel::showBlog() const
{
    openLink(&Feedback::Links::webBlogUrl, "blog", false);
}

void HelpViewModel::showInstagram() const
{
    openLink(&Feedback::Links::webInstagramUrl, "Instagram", false);
}

void HelpViewModel::showFacebook() const
{
    openLink(&Feedback::Links::webFacebookUrl, "Facebook", false);
}

void HelpViewModel::showTwitter() const
{
    openLink(&Feedback::Links::webTwitterUrl, "Twitter", false);
}

void HelpViewModel::showYouTube() const
{
    openLink(&Feedback::Links::webYouTubeUrl, "YouTube", false);
}

void HelpViewModel::showWebinars() const
{
    openLink(&Feedback::Links::webWebinarsUrl, "webinars", false);
}

} // namespace ViewModel
} // namespace TandrelBase
