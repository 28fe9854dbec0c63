#include <Base/Sandbox.h>

#include <QSettings>

#include <gtest/gtest.h>

namespace
{

using Base::Sandbox;

// The process's settings live in the temporary XDG_CONFIG_HOME of the test run.
TEST(SandboxTest, GrantsEverythingAndLoadsStoredGrantsOnce)
{
    ASSERT_TRUE(Sandbox::grants().isEmpty());
    {
        QSettings settings;
        settings.beginGroup("Sandbox/resources");
        settings.setValue("L3AvY2Fmw6kuanBn", QByteArray("grant-cafe"));   // "/p/café.jpg"
        settings.setValue("L3Av5pel5pysLmpwZw==", QByteArray("grant-jp")); // "/p/日本.jpg"
        settings.setValue("L2E=", QByteArray("first"));                    // "/a"
        settings.setValue("L2EAanVuaw==", QByteArray("second"));           // "/a", zero byte, "junk"
        settings.setValue("AA==", QByteArray("empty"));                    // a zero byte only
        // Base64 has "/", which the settings take for a group separator.
        settings.setValue("L3Avw7Y/LmpwZw==", QByteArray("grant-slash")); // "/p/ö?.jpg"
        settings.endGroup();
        settings.setValue("Sandbox/other", "ignored");
    }

    EXPECT_TRUE(Sandbox::startAccessingResource("/not/stored.jpg"));
    const QMap<QString, QByteArray> expected{
        {QString::fromUtf8("/p/café.jpg"), "grant-cafe"},
        {QString::fromUtf8("/p/日本.jpg"), "grant-jp"},
        {"/a", "second"},
        {"", "empty"},
        {QString::fromUtf8("/p/ö?.jpg"), "grant-slash"},
    };
    EXPECT_EQ(Sandbox::grants(), expected);

    // Read once per process: later grants in the store are not seen.
    QSettings().setValue("Sandbox/resources/L2I=", QByteArray("late"));
    EXPECT_TRUE(Sandbox::startAccessingResource(""));
    EXPECT_TRUE(Sandbox::startAccessingResource(QString::fromUtf8("/p/café.jpg")));
    Sandbox::stopAccessingResource("/never/started");
    Sandbox::stopAccessingResource(QString::fromUtf8("/p/café.jpg"));
    EXPECT_EQ(Sandbox::grants(), expected);
}

} // namespace
