/*
 * Opens help and social pages through the desktop's URL handler, and serves a list of shortcuts
 * that can be narrowed to one type. For a page, the show methods hand their own name to openLink,
 * which finds the row in kLinks, asks ApplicationLinks for the address and opens it; canShow reads
 * the same table. For shortcuts, a NotifyList owns the items, a NotifyListModel presents the list,
 * and ShortcutListFilter sits on top and compares each row's type with the chosen mode.
 */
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

// The getter is a member pointer and not a stored address, so the address is asked for afresh at
// each call.
struct Link
{
    const char* action; // the view model's invokable that opens it
    LinkGetter getter;
    const char* name; // for the log
    bool siteParams;  // the site's own pages say where the visitor comes from
};

// An action here must match, letter for letter, the string its show method passes, because
// openLink uses the row found without testing it.
const Link kLinks[] = {
    {"showPrivacy", &Feedback::Links::webPrivacyUrl, "privacy", true},
    {"showHelpCenter", &Feedback::Links::webHelpUrl, "help centre", true},
    {"showGettingStarted", &Feedback::Links::webGettingStarted, "getting started", true},
    {"showSite", &Feedback::Links::webUrl, "site", true},
    {"showCopyright", &Feedback::Links::webCopyrightUrl, "copyright", true},
    {"showBlog", &Feedback::Links::webBlogUrl, "blog", false},
    {"showInstagram", &Feedback::Links::webInstagramUrl, "Instagram", false},
    {"showFacebook", &Feedback::Links::webFacebookUrl, "Facebook", false},
    {"showTwitter", &Feedback::Links::webTwitterUrl, "Twitter", false},
    {"showYouTube", &Feedback::Links::webYouTubeUrl, "YouTube", false},
    {"showWebinars", &Feedback::Links::webWebinarsUrl, "webinars", false},
};

// Gives null for an unknown action, a result canShow depends on since its argument comes from the
// caller.
const Link* findLink(const QString& action)
{
    for (const Link& link : kLinks)
        if (action == QLatin1String(link.action))
            return &link;
    return nullptr;
}

// An empty string stands both for a missing ApplicationLinks object and for a link without an
// address, so callers need one test only.
QString address(const Link& link)
{
    const Model::ApplicationLinks* links = Model::ApplicationLinks::instance();
    return links ? (links->*link.getter)() : QString();
}

void openLink(const char* action)
{
    static const Base::Logger<AppTandrelChannel, HelpViewModel> log;
    const Link& entry = *findLink(QLatin1String(action));
    QString link = address(entry);
    if (link.isEmpty())
    {
        log.write(QStringLiteral("No address for %1: nothing opened").arg(QLatin1String(entry.name)),
                  Base::Log::InfoLevel);
        return;
    }
    // Without a UrlParams object the plain address is still opened.
    if (entry.siteParams && Feedback::UrlParams::instance())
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

// Signals only a real change, so a binding that writes the same text back does not start a loop.
void ShortcutViewModel::setCommand(const QString& command)
{
    if (command_ == command)
        return;
    command_ = command;
    emit commandChanged();
}

// --- ShortcutListFilter ---

ShortcutListFilter::ShortcutListFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

// The mode is stored before invalidateFilter, which has the rows tested again by filterAcceptsRow
// against the new value.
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

// With "All" as the all text, the mode "All" passes every row unread; a mode "Edit" keeps rows of
// type "Edit" and drops those of type "View". A row that holds no ShortcutViewModel passes only in
// the first case.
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
    // One translated string serves as the all text, the first mode and the first entry of modes_,
    // so the three agree in whatever language is loaded.
    const QString all = QCoreApplication::translate("QCoreApplication", "All");
    filter_->setAllText(all);
    filter_->setFilterMode(all);
    filter_->setSourceModel(listModel_);
    modes_.append(all);

    // Gathered first and appended in one call, so the list changes once and not once for each
    // shortcut.
    Base::NotifyList::Items items;
    for (const Model::ShortcutEntry& entry : entries)
    {
        items.append(QSharedPointer<QObject>(new ShortcutViewModel(entry)));
        // Keeps each type once, in order of first appearance: types Edit, View, Edit give the
        // modes All, Edit, View.
        if (!modes_.contains(entry.type, Qt::CaseSensitive))
            modes_.append(entry.type);
    }
    list_->append(items);
}

// Taken down from the top: the filter reads the model and the model reads the list, so each goes
// before what it depends on.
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

// Makes the same lookup as openLink, so true means an address was there at the time of asking.
bool HelpViewModel::canShow(const QString& action) const
{
    const Link* link = findLink(action);
    return link && !address(*link).isEmpty();
}

void HelpViewModel::showPrivacy() const
{
    openLink("showPrivacy");
}

void HelpViewModel::showHelpCenter() const
{
    openLink("showHelpCenter");
}

void HelpViewModel::showGettingStarted() const
{
    openLink("showGettingStarted");
}

void HelpViewModel::showSite() const
{
    openLink("showSite");
}

void HelpViewModel::showCopyright() const
{
    openLink("showCopyright");
}

// From this method on the rows have siteParams off, and the address opens just as the getter
// returned it.
void HelpViewModel::showBlog() const
{
    openLink("showBlog");
}

void HelpViewModel::showInstagram() const
{
    openLink("showInstagram");
}

void HelpViewModel::showFacebook() const
{
    openLink("showFacebook");
}

void HelpViewModel::showTwitter() const
{
    openLink("showTwitter");
}

void HelpViewModel::showYouTube() const
{
    openLink("showYouTube");
}

// A further page needs a row in kLinks as well as a method like this one.
void HelpViewModel::showWebinars() const
{
    openLink("showWebinars");
}

} // namespace ViewModel
} // namespace TandrelBase
