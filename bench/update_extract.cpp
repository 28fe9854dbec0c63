// Extracts one update package with the updater's extractors, for
// extract_bench.sh: update_extract <7z|zip> <archive> <folder>. Exit code:
// the extractor's result.

#include <cstdio>
#include <string>

#include <velquor/update/lzma.h>
#include <velquor/update/unzip.h>

namespace
{

// Derives from both delegate interfaces, so main can hand one object to either extractor. Progress
// is dropped, the interrupt checks answer false so nothing here stops an extraction midway, and
// error messages go to stderr.
struct Quiet : velquor::lzmacxx::DecodeDelegate, velquor::minizipcxx::UnzipDelegate
{
    void decodeProgress(double) override {}
    bool decodeCheckInterrupt() override { return false; }
    void decodeErrorMessage(const std::string& message) override
    {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    void unzipProgress(double) override {}
    bool unzipCheckInterrupt() override { return false; }
    void unzipErrorMessage(const std::string& message) override
    {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: update_extract <7z|zip> <archive> <folder>\n");
        return 64;
    }
    Quiet delegate;
    // Only the exact text "7z" picks the 7z decoder; every other value, not just "zip", goes to
    // the unzip extractor.
    return std::string(argv[1]) == "7z" ? velquor::lzmacxx::Decoder::start(delegate, argv[2], argv[3])
                                        : velquor::minizipcxx::Unzip::start(delegate, argv[2], argv[3]);
}
