/*
 * Drives the update dialogs from the signals of a shared Manager and passes the user's choices
 * back to it. A started check shows a DownloadView; its outcome replaces that view with a message
 * box or an UpdateView. The install choice there either opens a web link or builds a second
 * DownloadView and starts the download, whose progress goes to that view until its own install
 * signal leads to the manager's install(). Both views are owned here and either may be null, so
 * progress handlers test before use.
 */
#include "SoftwareUpdate/ManagerController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QSpacerItem>
#include <QVariant>

#include <Base/PropertyBinding.h>
#include <Gui/Window.h>

#include "SoftwareUpdate/DownloadView.h"
#include "SoftwareUpdate/UpdateView.h"
#include "SoftwareUpdate/VqMessageBox.h"
#include "details/WebLink.h"

namespace SoftwareUpdate
{

namespace
{

// The mark is a dynamic property of the dialog itself, so it dies with the dialog and a newly
// built one is centred afresh.
const char* const kCentered = "isCenteredInActiveWindow";

// A dialog is centred once in its life: later shows keep where the user put it.
void centerInActiveWindow(QDialog* dialog)
{
    const QVariant centered = dialog->property(kCentered);
    if (centered.isValid() && centered.toBool())
        return;
    // The mark is set only on success: a failed attempt leaves the property invalid, and the next
    // call tries again.
    if (Gui::Window::centerInActiveWindow(dialog, false))
        dialog->setProperty(kCentered, true);
}

// For a dialog whose own button led here: deleting it at once would pull
// the button out from under its click.
template <class Dialog> void closeLater(std::unique_ptr<Dialog>& dialog)
{
    if (!dialog)
        return;
    dialog->close();
    // release() empties the member at once, so later handlers see no view, while the closed dialog
    // itself lives on until control is back in the event loop.
    dialog.release()->deleteLater();
}

} // namespace

ManagerController::ManagerController(const QSharedPointer<Manager>& manager, const QString& siteUrl,
                                     const QString& supportMailUrl, QObject* parent,
                                     std::chrono::milliseconds firstCheck, std::chrono::milliseconds period)
    : QObject(parent), manager_(manager), siteUrl_(siteUrl), supportMailUrl_(supportMailUrl)
{
    // A queued connection copies its arguments into an event, and Qt can do that only for types
    // registered under the names the signals use.
    qRegisterMetaType<SoftwareUpdate::Patch>("SoftwareUpdate::Patch");
    qRegisterMetaType<SoftwareUpdate::Manager::Error>("SoftwareUpdate::Manager::Error");

    Manager* m = manager_.data();
    // Slots that open or destroy dialogs are mostly queued: they run after the manager's emitting
    // function has returned, so a modal box cannot hold it up halfway. The two progress signals
    // keep the default connection and, within one thread, reach the view immediately.
    connect(m, &Manager::stateChanged, this, &ManagerController::managerStateChanged);
    connect(m, &Manager::checkStarted, this, &ManagerController::managerCheckStarted, Qt::QueuedConnection);
    connect(m, &Manager::updateNotAvailable, this, &ManagerController::managerUpdateNotAvailable,
            Qt::QueuedConnection);
    connect(m, &Manager::updateAvailable, this, &ManagerController::managerUpdateAvailable,
            Qt::QueuedConnection);
    connect(m, &Manager::updateFailed, this, &ManagerController::managerUpdateFailed, Qt::QueuedConnection);
    connect(m, &Manager::downloadProgress, this, &ManagerController::managerDownloadProgress);
    connect(m, &Manager::downloadCompleted, this, &ManagerController::managerDownloadCompleted,
            Qt::QueuedConnection);
    connect(m, &Manager::extractProgress, this, &ManagerController::managerExtractProgress);
    connect(m, &Manager::extractCompleted, this, &ManagerController::managerExtractCompleted,
            Qt::QueuedConnection);
    connect(&timer_, &QTimer::timeout, this, &ManagerController::timerTimeout);

    // QTimer takes its interval as an int, so the period must stay below 2^31 milliseconds, about
    // 24.8 days. The same holds for firstCheck below.
    timer_.start(int(period.count()));
    // Holds its own reference: the first check comes even when the
    // controller is gone by then.
    const QSharedPointer<Manager> held = manager_;
    QTimer::singleShot(int(firstCheck.count()), Qt::CoarseTimer, [held] { held->check(true); });
}

ManagerController::~ManagerController()
{
    // The manager is shared and can outlive this object, so its signals are cut before the views
    // are torn down.
    if (manager_)
        disconnect(manager_.data(), nullptr, this, nullptr);
    timer_.stop();
    downloadView_.reset();
    updateView_.reset();
}

void ManagerController::replaceDownloadView(std::unique_ptr<DownloadView> view)
{
    // The new one exists before the old one goes.
    std::swap(downloadView_, view);
    view.reset();
}

void ManagerController::closeDialogs()
{
    downloadView_.reset();
    updateView_.reset();
}

void ManagerController::managerStateChanged() {}

void ManagerController::managerCheckStarted()
{
    // This view reports the check and gets only its cancel signal connected. The one that can lead
    // to an installation is built in viewDownloadSelected.
    replaceDownloadView(std::make_unique<DownloadView>());
    connect(downloadView_.get(), &DownloadView::cancelSelected, this, &ManagerController::viewCancelSelected);
    downloadView_->processCheckStarted();
    centerInActiveWindow(downloadView_.get());
    downloadView_->show();
}

void ManagerController::managerUpdateNotAvailable()
{
    // The dialogs go first because the box takes the active window as its parent and blocks in its
    // own event loop; it must not become the child of a view that is about to be deleted.
    closeDialogs();
    VqMessageBox::showMessage(tr("You're up-to-date!"),
                              tr("%1 %2 is currently the newest version available.")
                                  .arg(manager_->appName(), manager_->appVersion()),
                              QString());
}

void ManagerController::managerUpdateAvailable(const Patch& patch)
{
    downloadView_.reset();
    auto view = std::make_unique<UpdateView>(manager_->appName(), manager_->appVersion(), patch);
    std::swap(updateView_, view);
    view.reset();

    UpdateView* dialog = updateView_.get();
    // The automatic update box makes sense only if the program can install this patch itself and
    // the manager offers the feature. It is then bound both ways: a click changes the manager's
    // setting, and a change there moves the tick.
    if (!patch.manual && manager_->isAutoUpdateAvailable())
    {
        new Base::PropertyBinding(dialog->autoUpdateBox(), QStringLiteral("checked"), manager_.data(),
                                  QStringLiteral("autoUpdateEnabled"), Base::PropertyBinding::TwoWay, nullptr,
                                  dialog);
    }
    else
    {
        dialog->autoUpdateBox()->hide();
        // A spacer is no widget and cannot be hidden like the box, so its height is set to zero
        // instead.
        dialog->autoUpdateBoxSpacer()->changeSize(5, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // The dialog's height follows its layout: it shrinks by the gap
        // before it shows.
        dialog->layout()->invalidate();
        // Delivers the pending layout request now rather than on the next pass of the event loop.
        // UpdateView::event then refits the height, and the centring below works with the final
        // size.
        QCoreApplication::sendPostedEvents(dialog, QEvent::LayoutRequest);
    }
    connect(dialog, &UpdateView::skipSelected, this, &ManagerController::viewSkipSelected);
    connect(dialog, &UpdateView::laterSelected, this, &ManagerController::viewLaterSelected);
    connect(dialog, &UpdateView::installSelected, this, &ManagerController::viewDownloadSelected);
    centerInActiveWindow(dialog);
    dialog->show();
}

void ManagerController::managerUpdateFailed(Manager::Error error, const QString& description)
{
    closeDialogs();
    // A cancelled update still closes the dialogs above but needs no message.
    if (error == Manager::CancelError)
        return;
    // Without the maker's addresses (none configured) the message names
    // none and offers no button that would open nothing.
    const QString mail = QString(supportMailUrl_).remove(QStringLiteral("mailto:"));
    // The error number always follows the advice, the description only when there is one: code 3
    // with "timeout" ends the text in "error 3, timeout".
    QString text =
        (mail.isEmpty()
             ? tr("Please download and install it manually from our site.")
             : tr("Please download and install it manually from our site or contact us via %1.").arg(mail)) +
        QStringLiteral("\n\nerror %1").arg(int(error));
    if (!description.isEmpty())
        text += QStringLiteral(", ") + description;
    const QString action = siteUrl_.isEmpty() ? QString() : tr("View Site");
    // 0 means the first button. With an action that is "View Site", and Close gives 1; without one
    // it is the plain OK, hence the second test.
    if (VqMessageBox::showMessage(tr("Can't automatically update application!"), text, action) == 0 &&
        !action.isEmpty())
        details::openWebLink(siteUrl_);
}

void ManagerController::managerDownloadProgress(qlonglong received, qlonglong total)
{
    // Progress can arrive while no view exists, for example after closeDialogs, and is then
    // dropped.
    if (downloadView_)
        downloadView_->processDownloadProgress(received, total);
}

void ManagerController::managerDownloadCompleted() {}

void ManagerController::managerExtractProgress(int completeness)
{
    if (downloadView_)
        downloadView_->processExtractProgress(completeness);
}

void ManagerController::managerExtractCompleted()
{
    if (downloadView_)
        downloadView_->processExtractCompleted();
}

void ManagerController::viewSkipSelected()
{
    manager_->skip();
    // This slot runs inside the click of a button on updateView_, so the dialog may be closed here
    // but not yet deleted.
    closeLater(updateView_);
}

void ManagerController::viewLaterSelected()
{
    manager_->later();
    closeLater(updateView_);
}

void ManagerController::viewDownloadSelected(bool manual, const QString& manualUrl)
{
    // The dialog is only closed at this point, not released: manualUrl refers to a string inside
    // its patch and is still read below. closeLater at the end gives the dialog up.
    if (updateView_)
        updateView_->close();
    downloadView_.reset();
    if (manual)
    {
        details::openWebLink(manualUrl);
    }
    else
    {
        downloadView_ = std::make_unique<DownloadView>();
        connect(downloadView_.get(), &DownloadView::installSelected, this,
                &ManagerController::viewInstallSelected);
        connect(downloadView_.get(), &DownloadView::cancelSelected, this,
                &ManagerController::viewCancelSelected);
        // Puts the view into its download state before the first real numbers arrive, so it does
        // not appear blank.
        downloadView_->processDownloadProgress(0, 0);
        centerInActiveWindow(downloadView_.get());
        downloadView_->show();
        // Comes last because progress may be signalled directly from within this call, and
        // managerDownloadProgress needs downloadView_ in place by then.
        manager_->download();
    }
    closeLater(updateView_);
}

void ManagerController::viewInstallSelected()
{
    // The signal came from this view, so it goes later; updateView_ is not in the middle of a
    // click and can be destroyed at once. Both are off the screen before install() starts.
    closeLater(downloadView_);
    updateView_.reset();
    manager_->install();
}

void ManagerController::viewCancelSelected()
{
    // The view stays open here. managerUpdateFailed closes it when the manager reports
    // CancelError.
    manager_->cancel();
}

void ManagerController::timerTimeout()
{
    manager_->check(true);
}

} // namespace SoftwareUpdate
