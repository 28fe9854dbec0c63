/*
 * Gives an installation its window: the installer's signals open a progress dialog when copying
 * starts, and close it on completion or failure. A failure other than a cancellation then brings
 * up a modal box pointing to a manual download. The controller shares ownership of the installer
 * but never starts or stops it.
 */
#include "SoftwareUpdate/InstallerController.h"

#include "SoftwareUpdate/DownloadView.h"
#include "SoftwareUpdate/VqMessageBox.h"
#include "details/WebLink.h"

namespace SoftwareUpdate
{

InstallerController::InstallerController(const QSharedPointer<Installer>& installer, const QString& siteUrl,
                                         const QString& supportMailUrl, QObject* parent)
    : QObject(parent), installer_(installer), siteUrl_(siteUrl), supportMailUrl_(supportMailUrl)
{
    connect(installer_.data(), &Installer::started, this, &InstallerController::installerStarted);
    connect(installer_.data(), &Installer::completed, this, &InstallerController::installerCompleted);
    connect(installer_.data(), &Installer::failed, this, &InstallerController::installerFailed);
}

InstallerController::~InstallerController() = default;

void InstallerController::installerStarted()
{
    // Not connected: neither its buttons nor Escape stop the copy.
    auto view = std::make_unique<DownloadView>();
    view->processInstallStarted();
    downloadView_ = std::move(view);
    downloadView_->show();
}

void InstallerController::installerCompleted()
{
    downloadView_.reset();
}

void InstallerController::installerFailed(Installer::Error error)
{
    // Closed before the modal box appears. A failed program launch can be reported after
    // completion, when the pointer is already empty and the reset does nothing.
    downloadView_.reset();
    if (error == Installer::CancelError)
        return;
    // Without the maker's addresses (none configured) the message names
    // none and offers no button that would open nothing.
    const QString mail = QString(supportMailUrl_).remove(QStringLiteral("mailto:"));
    const QString text =
        (mail.isEmpty()
             ? tr("Please download and install it manually from our site.")
             : tr("Please download and install it manually from our site or contact us via %1.").arg(mail)) +
        QStringLiteral("\n\nError %1").arg(int(error));
    const QString action = siteUrl_.isEmpty() ? QString() : tr("View Site");
    // Result 0 also means the lone OK button, so the site opens only if an action was offered.
    if (VqMessageBox::showMessage(tr("Can't automatically update application!"), text, action) == 0 &&
        !action.isEmpty())
        details::openWebLink(siteUrl_);
}

} // namespace SoftwareUpdate
