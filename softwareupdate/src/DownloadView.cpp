/*
 * Shows the progress of an update in one dialog that is reused from check to installation. The
 * process methods turn an event into a title, a bar value and a choice of buttons, and they pass
 * through setPhase. User input travels the other way as signals: the dialog reports an install or
 * cancel choice and stays open, leaving its owner to close it. A press flag, cleared on show, is
 * shared by the buttons and Escape.
 */
#include "SoftwareUpdate/DownloadView.h"

#include <QFile>

#include <Base/Graphics.h>
#include <Base/Transform.h>

#include "Resources.h"
#include "ui_DownloadView.h"

namespace SoftwareUpdate
{

DownloadView::DownloadView(QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui_(new Ui_DownloadView)
{
    initResources();
    ui_->setupUi(this);

    QFont font = ui_->titleLabel->font();
    font.setWeight(75);
    ui_->titleLabel->setFont(font);
    ui_->progressLabel->hide();
    ui_->actionButton->setText(QLatin1Char(' ') + ui_->actionButton->text() + QLatin1Char(' '));
    const QString icon = QStringLiteral(":/image/messagebox-icon.png");
    if (QFile::exists(icon))
        ui_->logoLabel->setPixmap(Base::Graphics::deviceDependentPixmap(icon));
    setFixedWidth(420);

    connect(ui_->cancelButton, &QPushButton::clicked, this, &DownloadView::buttonClicked);
    connect(ui_->actionButton, &QPushButton::clicked, this, &DownloadView::buttonClicked);
}

DownloadView::~DownloadView()
{
    delete ui_;
}

// Resets the widgets that vary between phases, so nothing from the previous one survives: the size
// text is hidden and Cancel enabled again. A caller wanting otherwise must change that after this
// call.
void DownloadView::setPhase(const QString& title, int progress, bool cancel, bool action)
{
    ui_->titleLabel->setText(title);
    ui_->progressBar->setValue(progress);
    ui_->progressLabel->hide();
    ui_->cancelButton->setVisible(cancel);
    ui_->cancelButton->setEnabled(true);
    ui_->actionButton->setVisible(action);
}

void DownloadView::processCheckStarted()
{
    setPhase(tr("Checking for update..."), 100, true, false);
}

void DownloadView::processDownloadProgress(qlonglong received, qlonglong total)
{
    // Whole percent, rounded down: 199 of 200 gives 99. An unknown or zero total shows 0 without a
    // size text, which also avoids dividing by zero.
    setPhase(tr("Downloading update..."), total > 0 ? int(received * 100 / total) : 0, true, false);
    if (total > 0)
    {
        ui_->progressLabel->setText(
            tr("%1 of %2", "Download progress")
                .arg(Base::Transform::storageSizeToString(received, QStringLiteral("M")),
                     Base::Transform::storageSizeToString(total, QStringLiteral("M"))));
        ui_->progressLabel->show();
    }
}

void DownloadView::processDownloadCompleted() {}

void DownloadView::processExtractProgress(int completeness)
{
    setPhase(tr("Extracting..."), completeness, true, false);
}

void DownloadView::processExtractCompleted()
{
    setPhase(tr("Ready to Install"), 100, false, true);
}

void DownloadView::processInstallStarted()
{
    setPhase(tr("Installing..."), 100, true, false);
    ui_->cancelButton->setEnabled(false);
}

void DownloadView::buttonClicked()
{
    buttonPressed_ = true;
    if (sender() == ui_->actionButton)
        emit installSelected();
    else
        emit cancelSelected();
}

void DownloadView::reject()
{
    // Escape counts as Cancel unless a button was already pressed since the dialog was shown. The
    // base reject is not called, so the dialog stays visible.
    if (!buttonPressed_)
        emit cancelSelected();
}

void DownloadView::showEvent(QShowEvent*)
{
    buttonPressed_ = false;
}

} // namespace SoftwareUpdate
