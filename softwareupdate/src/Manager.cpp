#include "SoftwareUpdate/Manager.h"

namespace SoftwareUpdate
{

Manager::Manager(QObject* parent) : QObject(parent) {}

Manager::~Manager() = default;

void Manager::setBetaAccessEnabled(bool enabled)
{
    if (enabled == betaAccessEnabled_)
        return;
    betaAccessEnabled_ = enabled;
    emit betaAccessEnabledChanged();
}

} // namespace SoftwareUpdate
