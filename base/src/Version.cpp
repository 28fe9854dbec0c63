/*
 * Reads version text into four numbers and compares or shortens versions through them, so that
 * "1.9" sorts before "1.10" and a missing part counts as 0.
 */
#include "Base/Version.h"

#include <limits>
#include <locale>
#include <sstream>

namespace Base
{

std::array<int, 4> Version::parse(const QString& version)
{
    // Parts not reached stay 0: "1.2-beta" takes "-" as a separator, fails on "beta" and gives {1,
    // 2, 0, 0}.
    std::array<int, 4> parts{0, 0, 0, 0};
    std::istringstream in(version.toStdString());
    in.imbue(std::locale::classic());
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        // Any single character separates the parts, "." or not.
        if (i > 0 && in.get() == std::char_traits<char>::eof())
            break;
        int part = 0;
        in >> part;
        if (in.fail())
        {
            // An out-of-range number is read as the nearest limit.
            if (part == std::numeric_limits<int>::max() || part == std::numeric_limits<int>::min())
                parts[i] = part;
            break;
        }
        parts[i] = part;
    }
    return parts;
}

bool Version::isLess(const QString& version1, const QString& version2)
{
    return parse(version1) < parse(version2);
}

QString Version::minimize(const QString& version)
{
    const std::array<int, 4> parts = parse(version);
    if (parts[2] != 0)
        return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
    return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[1]);
}

} // namespace Base
