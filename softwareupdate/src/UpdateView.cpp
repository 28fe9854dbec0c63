/*
 * Shows an available update with its release notes and reports the user's choice as one of three
 * signals, leaving all further action to the receiver. The constructor fills the form from the
 * patch and turns its descriptions into one HTML text. The width stays that of the form, while the
 * height is computed from the layout, again after each layout request. That lets a caller hide the
 * automatic update row and have the dialog shrink.
 */
#include "SoftwareUpdate/UpdateView.h"

#include <QEvent>
#include <QFile>
#include <QLayout>
#include <QTextDocument>

#include <Base/Graphics.h>
#include <Base/Version.h>

#include "Resources.h"
#include "ui_UpdateView.h"

namespace SoftwareUpdate
{

namespace
{

const char* const kMessageBoxIcon = ":/image/messagebox-icon.png";
// An empty table 12 pixels high serves as vertical space inside the rich text, after the band and
// after each description.
const char* const kGap = "<table width=100% height=12><tr><td></td></tr></table>";

// The spaces widen a button by its own text. Any later text must pass through here too, as
// "Download Update" does.
QString padded(const QString& text)
{
    return QLatin1Char(' ') + text + QLatin1Char(' ');
}

void setBold(QLabel* label)
{
    QFont font = label->font();
    // 75 is QFont::Bold on Qt 5's weight scale.
    font.setWeight(75);
    label->setFont(font);
}

// The band above the notes: %1 point size, %2 note, %3 background, %4 rule.
QString requirementTemplate()
{
    const QString run(12, QLatin1Char(' '));
    // Only a percent sign followed by a digit is a place marker, so "width=100% " survives arg()
    // unchanged.
    return QStringLiteral("<table width=100% style=\"background-color: %3; font-size: %1pt\"; >") + run +
           QStringLiteral("<tr>") + run +
           QStringLiteral("<td style=\"padding-left: 19px; padding-top: 7px; padding-bottom: 7px; "
                          "padding-right: 7px\">") +
           run + QStringLiteral("%2") + run + QStringLiteral("</td>") + run + QStringLiteral("</table>") +
           run +
           QStringLiteral(
               "<table width=100% height=1 style=\"background-color: %4;\"><tr><td></td></tr></table>") +
           run + QLatin1String(kGap);
}

} // namespace

UpdateView::UpdateView(const QString& appName, const QString& appVersion, const Patch& patch, QWidget* parent)
    : QDialog(parent), ui_(new Ui_UpdateView), patch_(patch)
{
    initResources();
    ui_->setupUi(this);
    // Read right after setupUi, before fitToForm fixes the size. The form has to limit its maximum
    // width, since this value becomes the dialog's width for good.
    formWidth_ = maximumWidth();

    setBold(ui_->titleLabel);
    setBold(ui_->releaseNotesLabel);
    for (QPushButton* button : {ui_->actionButton, ui_->laterButton, ui_->skipButton})
        button->setText(padded(button->text()));
    if (QFile::exists(QLatin1String(kMessageBoxIcon)))
        ui_->logoLabel->setPixmap(Base::Graphics::deviceDependentPixmap(QLatin1String(kMessageBoxIcon)));
    for (QPushButton* button : {ui_->actionButton, ui_->laterButton, ui_->skipButton})
        connect(button, &QPushButton::clicked, this, &UpdateView::buttonClicked);

    ui_->titleLabel->setText(tr("A new version of %1 is available!").arg(appName));
    ui_->descriptionLabel->setText(
        tr("%1 %2 is now available\u2014you have %3. Would you like to download it now?")
            .arg(appName, Base::Version::minimize(patch_.version), Base::Version::minimize(appVersion)));

    ui_->releaseNotes->setHtml(releaseNotesHtml(patch_, palette().brush(backgroundRole()).color(),
                                                ui_->descriptionLabel->font().pointSize()));
    // The default margin of 4 would leave a border around the coloured band.
    ui_->releaseNotes->document()->setDocumentMargin(0);

    if (patch_.manual)
        ui_->actionButton->setText(padded(tr("Download Update")));

    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    // A fixed-size layout would take the width of its own hint, which the
    // platform's fonts move; the dialog keeps the form's.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    fitToForm();
}

bool UpdateView::event(QEvent* event)
{
    // The base class handles the event first, so the refit works on a layout that has already seen
    // the change.
    const bool handled = QDialog::event(event);
    // A shown or hidden row changes the height the layout needs.
    if (event->type() == QEvent::LayoutRequest)
        fitToForm();
    return handled;
}

void UpdateView::fitToForm()
{
    // Style and fonts must be applied before measuring, or the height would be computed for other
    // fonts than those shown.
    ensurePolished();
    QLayout* grid = layout();
    grid->activate();
    // Wrapped labels need more height the narrower they are, so the layout is asked for its height
    // at the form's width. Its plain size hint could assume another width.
    const int height =
        grid->hasHeightForWidth() ? grid->totalHeightForWidth(formWidth_) : grid->totalSizeHint().height();
    setFixedSize(formWidth_, height);
}

UpdateView::~UpdateView()
{
    delete ui_;
}

QCheckBox* UpdateView::autoUpdateBox() const
{
    return ui_->autoUpdateBox;
}

QSpacerItem* UpdateView::autoUpdateBoxSpacer() const
{
    return ui_->autoUpdateBoxSpacer;
}

// Puts the requirement band first, if the patch names a minimum system, then the descriptions in
// the patch's order. The descriptions go in as HTML, not escaped.
QString UpdateView::releaseNotesHtml(const Patch& patch, const QColor& background, int pointSize)
{
    QString html;
    if (!patch.minimumSystemVersion.isEmpty())
    {
        // Lightness runs from 0 to 255; a window background of 50 gets the dark band and one of
        // 240 the light one.
        const bool dark = background.lightness() < 100;
        // One pass: a "%2" in the feed's text stays as written.
        html += requirementTemplate().arg(
            QString::number(pointSize), tr("Requires Linux %1 or higher").arg(patch.minimumSystemVersion),
            QLatin1String(dark ? "#00040E" : "#fffbf1"), QLatin1String(dark ? "#000F2B" : "#fff0d4"));
    }
    for (const QString& description : patch.descriptions)
        html += description + QLatin1String(kGap);
    return html;
}

void UpdateView::buttonClicked()
{
    // All three buttons share this slot, so sender() tells them apart, and the last branch can
    // only be the later button. Closing the window by other means emits none of the signals.
    const QObject* button = sender();
    if (button == ui_->actionButton)
        emit installSelected(patch_.manual, patch_.link);
    else if (button == ui_->skipButton)
        emit skipSelected();
    else
        emit laterSelected();
}

} // namespace SoftwareUpdate
