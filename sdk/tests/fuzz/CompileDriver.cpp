// The entry point of the fuzz targets' sources in the test trees, built with
// the test trees' compiler and sanitizers instead of libFuzzer so that every
// target keeps compiling and linking. Runs the target once on each file
// named, as a libFuzzer target does for a file argument (to replay an input
// by hand); nothing runs it as a test.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file)
            return 2;
        const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    return 0;
}
