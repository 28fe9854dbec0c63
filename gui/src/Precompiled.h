#pragma once

// The heavy includes the kit's sources share.
#include <QDateTime>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <boost/optional.hpp>
