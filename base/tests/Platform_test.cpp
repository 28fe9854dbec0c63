/*
 * Checks the platform queries of a Linux build in two ways. The fixed answers are compared with
 * constants, two of them just on x86-64, while the distribution lookup runs on os-release texts
 * written to a temporary folder, so its result does not depend on the machine.
 */
#include "Base/Platform.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestSupport.h"

namespace Base
{
namespace
{

TEST(Platform, FixedAnswers)
{
    EXPECT_TRUE(Platform::isLinux());
    EXPECT_FALSE(Platform::isWindows());
    EXPECT_FALSE(Platform::isMac());
    EXPECT_EQ(Platform::UnknownWindowsVersion, Platform::windowsVersion());
    EXPECT_EQ(Platform::UnknownMacVersion, Platform::macVersion());
    EXPECT_EQ(QStringLiteral("linux"), Platform::os());
#if defined(__x86_64__)
    EXPECT_EQ(Platform::X64, Platform::architecture());
    EXPECT_EQ(QStringLiteral("linux-64"), Platform::platform());
#endif
    // At most one distribution answers.
    EXPECT_LE(int(Platform::isDebian()) + int(Platform::isUbuntu()) + int(Platform::isFedora()), 1);
}

TEST(Platform, DistributionFromOsRelease)
{
    QTemporaryDir folder;
    // Each row becomes a file named after it, and id is the expected answer. The ubuntu row also
    // has ID_LIKE=debian yet must give ubuntu, so just the ID key counts.
    const struct
    {
        const char* name;
        QByteArray content;
        const char* id;
    } cases[] = {
        {"debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
         "debian"},
        {"ubuntu", "NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", "ubuntu"},
        {"quoted", "ID=\"fedora\"\nVERSION_ID=39\n", "fedora"},
        {"single quotes", "ID='arch'\n", "arch"},
        {"ID_LIKE alone", "ID_LIKE=debian\n", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        test::writeText(path, c.content);
        EXPECT_EQ(QString::fromLatin1(c.id), Platform::distributionId(path));
    }
    // A file that does not exist gives the same empty answer as one without an ID.
    EXPECT_EQ(QString(), Platform::distributionId(folder.filePath(QStringLiteral("missing"))));
}

} // namespace
} // namespace Base
