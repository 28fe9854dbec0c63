#pragma once

// The agreement dialog: the document's text (up to its first NUL byte) with
// Cancel and Accept.

#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;

namespace Agreement
{

class AgreementView : public QDialog
{
    Q_OBJECT

public:
    AgreementView(const QString& filePath, QWidget* parent = nullptr);
    ~AgreementView() override;

    QTextEdit* agreementText() const { return agreementText_; }
    QPushButton* acceptButton() const { return acceptButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected slots:
    // Accept accepts; any other sender rejects.
    void buttonClicked();

private:
    QTextEdit* agreementText_;
    QPushButton* cancelButton_;
    QPushButton* acceptButton_;
};

} // namespace Agreement
