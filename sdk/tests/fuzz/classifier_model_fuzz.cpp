// Model files as they may arrive: the first byte picks which of the two
// files the rest replaces (the machine or the projection; the other is a
// good one), and loading must give a classifier or none, never a crash;
// a classifier that loads must classify.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include <velquor/classifier/AccountSvmClassificator.h>
#include <velquor/instagram/Descriptions.h>

namespace ml = velquor::instagramml;

namespace
{

std::string folder()
{
    static const std::string path = []
    {
        char name[] = "/tmp/classifier-model-fuzz-XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return std::string(name);
    }();
    return path;
}

void write(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

// Three components of the interest vector's 1131 codes, zero mean.
const char* goodProjection()
{
    static const std::string text = []
    {
        std::string mean, vectors;
        for (int i = 0; i < 1131; ++i)
            mean += i ? ", 0." : "0.";
        for (int i = 0; i < 3 * 1131; ++i)
            vectors += std::string(i ? ", " : "") + (i % 7 == 0 ? "1." : "0.");
        return "%YAML:1.0\nmean: !!opencv-matrix\n   rows: 1\n   cols: 1131\n   dt: f\n   data: [ " + mean +
               " ]\ne_vectors: !!opencv-matrix\n   rows: 3\n   cols: 1131\n   dt: f\n   data: [ " + vectors +
               " ]\ne_values: !!opencv-matrix\n   rows: 3\n   cols: 1\n   dt: f\n   data: [ 1., 1., 1. ]\n";
    }();
    return text.c_str();
}

const char* const kGoodMachine =
    "%YAML:1.0\nm: !!opencv-ml-svm\n   svm_type: C_SVC\n   kernel: { type:LINEAR }\n"
    "   C: 1.\n   var_all: 3\n   var_count: 3\n   class_count: 2\n"
    "   class_labels: !!opencv-matrix\n      rows: 1\n      cols: 2\n      dt: i\n"
    "      data: [ -1, 1 ]\n   sv_total: 1\n   support_vectors:\n"
    "      - [ 1., 0.5, -1. ]\n   decision_functions:\n      -\n"
    "         sv_count: 1\n         rho: 0.25\n         alpha: [ 1. ]\n"
    "         index: [ 0 ]\n";

} // namespace

// A garbled size makes OpenCV allocate a matrix of many gigabytes before it
// refuses the short data. Without the sanitizer those pages are never
// touched (or malloc says no, which OpenCV turns into an exception); under
// it the allocation's shadow is written and the run dies of memory. Large
// requests fail here as on a small machine.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string svm = folder() + "/svm";
    const std::string pca = folder() + "/pca";
    const bool machine = data[0] % 2 == 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    if (machine)
    {
        write(svm, rest, size - 1);
        const std::string good = goodProjection();
        write(pca, good.data(), good.size());
    }
    else
    {
        write(svm, kGoodMachine, std::char_traits<char>::length(kGoodMachine));
        write(pca, rest, size - 1);
    }
    const auto classifier =
        ml::AccountSvmClassificator::Create(velquor::instagramcommunity::TargetVariable::interesting,
                                            {{ml::svmInteresting, svm}, {ml::pcaInteresting, pca}});
    if (classifier)
    {
        velquor::instagram::UserDescription user;
        user.biography = "shop now";
        classifier->Classificate(user, {});
    }
    return 0;
}
