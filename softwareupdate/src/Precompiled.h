#pragma once

// The heavy includes the updater's sources share.
#include <QObject>
#include <QString>
