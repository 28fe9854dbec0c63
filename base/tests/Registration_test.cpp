/*
 * Checks two things the library's QML side relies on: the meta types can be looked up by their
 * full names, and the module's resources hold its qmldir and scripts. The type test registers
 * nothing itself, so the names have to be known already when it starts.
 */
#include "Base/Qml/MetaTypeInit.h"

#include <QFile>
#include <QMetaType>

#include <gtest/gtest.h>

namespace
{

TEST(RegistrationTest, MetaTypesAreKnownByTheirFullNames)
{
    // The first nine before main ran, the last two with the application object.
    const char* const names[] = {
        "Base::PropertyBinding::Mode",
        "Base::ListChangedSignalArgs",
        "Base::ListChangedSignalArgs::Action",
        "Base::Platform::Architecture",
        "Base::Platform::WindowsVersion",
        "Base::PropertyChangedSignalArgs",
        "Base::SignalArgs",
        "Base::NotifyListModel::Role",
        "Base::NotifySelectionModel::NotifySelectionFlags",
        "QQuickImageProvider*",
        "Base::FileSystem::Location",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        // QMetaType::type answers UnknownType for a name that nobody registered, so a missing or
        // differently spelled registration fails here.
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType));
    }
}

TEST(RegistrationTest, ModuleResourcesHoldTheDirectoryFileAndScripts)
{
    EXPECT_EQ(qInitResources_baseqml(), 1);
    // A second registration changes nothing.
    EXPECT_EQ(qInitResources_baseqml(), 1);
    QFile qmldir(":/base/qml/velquor/base/qmldir");
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    // Compared whole, so a script added, renamed or reordered in the qmldir needs the same change
    // here.
    EXPECT_EQ(qmldir.readAll(), "module velquor.base\nGraphics 1.0 graphics.js\nString 1.0 string.js\n"
                                "DateUtils 1.0 date.js\n");
    for (const char* script : {"string.js", "date.js", "graphics.js"})
    {
        SCOPED_TRACE(script);
        QFile file(QStringLiteral(":/base/qml/velquor/base/") + script);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readLine().startsWith(".pragma library"));
    }
}

} // namespace
