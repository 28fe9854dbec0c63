#pragma once

// The command-line options that tie a copy of the program to the updater:
// "--suinstall=<folder>" (this copy installs itself there), "--sunolaunch"
// (do not start the program afterwards) and "--suupdated" (this start
// follows an installation). Other options in the same list are ignored.

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

namespace SoftwareUpdate
{

class Parameters : public QObject
{
    Q_OBJECT
public:
    explicit Parameters(const QStringList& arguments, QObject* parent = nullptr);
    ~Parameters() override;

    // Given with a folder.
    bool isInstall() const;
    // Empty unless isInstall().
    QString installPath() const;
    // Presence counts, whatever the value.
    bool isNoLaunch() const;
    bool isUpdated() const;

    static QString installParameter();
    static QString nolaunchParameter();
    static QString updatedParameter();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace SoftwareUpdate
