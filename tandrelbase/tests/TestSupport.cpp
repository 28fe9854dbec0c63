/*
 * Wipes stored preferences before a test.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

namespace TandrelBase
{
namespace test
{

void clearSettings()
{
    // Located by the organization and application names, set beforehand.
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace test
} // namespace TandrelBase
