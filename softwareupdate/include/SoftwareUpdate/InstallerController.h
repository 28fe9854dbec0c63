#pragma once

// The window side of an installer run: "Installing..." while the installer
// copies, and the failure message pointing to the maker's site.

#include <memory>

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "SoftwareUpdate/Installer.h"

namespace SoftwareUpdate
{

class DownloadView;

class InstallerController : public QObject
{
    Q_OBJECT

public:
    InstallerController(const QSharedPointer<SoftwareUpdate::Installer>& installer, const QString& siteUrl,
                        const QString& supportMailUrl, QObject* parent = nullptr);
    ~InstallerController() override;

    // The progress dialog while the copy runs, else null.
    DownloadView* downloadView() const { return downloadView_.get(); }

protected slots:
    void installerStarted();
    void installerCompleted();
    void installerFailed(SoftwareUpdate::Installer::Error error);

private:
    QSharedPointer<Installer> installer_;
    QString siteUrl_;
    QString supportMailUrl_;
    std::unique_ptr<DownloadView> downloadView_;
};

} // namespace SoftwareUpdate
