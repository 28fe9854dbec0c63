#pragma once

// The heavy includes the shared screens' sources share.
#include <memory>
#include <string>
#include <vector>

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <nlohmann/json.hpp>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>
