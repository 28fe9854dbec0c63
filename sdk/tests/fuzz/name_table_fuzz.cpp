// The first-name table as it may arrive: any bytes load (or fail to open
// only for a missing file), and the gender vector keeps its length for a
// full name made of the same bytes.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include <velquor/classifier/DataPreparer.h>

namespace ml = velquor::instagramml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = []
    {
        char name[] = "/tmp/name-table-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const auto preparer = ml::DataPreparer::Create(velquor::instagramcommunity::TargetVariable::gender,
                                                   {{ml::nameToGender, path}});
    if (!preparer)
        std::abort();
    ml::UserData user;
    user.fullName = bytes;
    if (preparer->GetFeaturesVector(user).size() != ml::DataPreparerGender::size)
        std::abort();
    return 0;
}
