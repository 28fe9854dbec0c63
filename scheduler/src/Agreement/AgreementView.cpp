/*
 * Shows an agreement's text from a file in a read-only box and turns the user's choice into the
 * dialog's result. The constructor builds the widgets, wires both buttons to one slot and loads
 * the text once; the slot then ends the dialog as accepted or rejected, which a caller reads from
 * exec().
 */
#include "Scheduler/Agreement/AgreementView.h"

#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>

namespace Agreement
{

AgreementView::AgreementView(const QString& filePath, QWidget* parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AgreementView"));
    resize(540, 420);
    setMinimumSize(540, 300);

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(20, 16, 20, 20);

    agreementText_ = new QTextEdit(this);
    agreementText_->setObjectName(QStringLiteral("agreementText"));
    agreementText_->setMinimumSize(460, 160);
    agreementText_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    agreementText_->setTabChangesFocus(true);
    agreementText_->setReadOnly(true);
    grid->addWidget(agreementText_, 0, 0, 1, 5);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
    grid->addItem(new QSpacerItem(1, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 1);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    grid->addWidget(cancelButton_, 2, 2);
    grid->addItem(new QSpacerItem(12, 10, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 3);
    acceptButton_ = new QPushButton(this);
    acceptButton_->setObjectName(QStringLiteral("acceptButton"));
    grid->addWidget(acceptButton_, 2, 4);
    // The text row and the empty column 1 take all spare space, so the buttons keep their size at
    // the bottom right.
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    setTabOrder(agreementText_, cancelButton_);
    setTabOrder(cancelButton_, acceptButton_);

    setWindowTitle(tr("Agreement"));
    cancelButton_->setText(QLatin1Char(' ') + tr("Cancel") + QLatin1Char(' '));
    acceptButton_->setText(QLatin1Char(' ') + tr("Accept") + QLatin1Char(' '));
    // Enter accepts unless the focus is on Cancel, which then takes the key itself.
    acceptButton_->setDefault(true);

    connect(cancelButton_, &QPushButton::clicked, this, &AgreementView::buttonClicked);
    connect(acceptButton_, &QPushButton::clicked, this, &AgreementView::buttonClicked);

    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        QByteArray bytes = file.readAll();
        // The text ends at the first NUL byte: "abc\0def" shows as "abc".
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        // setText() guesses the format, so a document that looks like HTML is shown as rich text.
        agreementText_->setText(QString::fromUtf8(bytes));
    }

    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
}

AgreementView::~AgreementView() = default;

// Relies on sender(), so it must run through a button's clicked signal; called directly it finds
// no sender and rejects.
void AgreementView::buttonClicked()
{
    if (sender() == acceptButton_)
        accept();
    else
        reject();
}

} // namespace Agreement
