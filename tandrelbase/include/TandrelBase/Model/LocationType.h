#pragma once

#include <QObject>

namespace TandrelBase
{
namespace Model
{
namespace LocationTypeNamespace
{
Q_NAMESPACE

// The kind of a location view model.
enum LocationType : quint8
{
    Suggestions = 0,
    RadiusScan = 1,
    ManualList = 2,
    ManualPlace = 3
};
Q_ENUM_NS(LocationType)

} // namespace LocationTypeNamespace
} // namespace Model
} // namespace TandrelBase
