#pragma once

// The update manager. So far it holds what the settings screen uses: whether
// the update check also accepts beta releases. The check, download and
// installation grow here.

#include <QObject>

namespace SoftwareUpdate
{

class Manager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool betaAccessEnabled READ isBetaAccessEnabled WRITE setBetaAccessEnabled NOTIFY
                   betaAccessEnabledChanged)

public:
    explicit Manager(QObject* parent = nullptr);
    ~Manager() override;

    bool isBetaAccessEnabled() const { return betaAccessEnabled_; }
    // Signals only a change.
    void setBetaAccessEnabled(bool enabled);

signals:
    void betaAccessEnabledChanged();

private:
    bool betaAccessEnabled_ = false;
};

} // namespace SoftwareUpdate
