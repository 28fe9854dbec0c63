// MD5 and Base64 against OpenSSL on 10 MB of random bytes.

#include "velquor/base64.h"
#include "velquor/md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "support/BenchMain.h"

namespace
{

// 10485760 bytes is well inside the range of int and unsigned, so the narrowing casts in the calls
// below lose nothing.
constexpr std::size_t data_size = 10 * 1024 * 1024;

// The bytes are made on the first call and kept for the run. The benchmarks call this ahead of
// their loops, so generation is not timed.
const std::vector<unsigned char>& input()
{
    static const std::vector<unsigned char> data = []
    {
        // The fixed seed gives the same bytes in every run, which keeps results comparable.
        std::mt19937 rng(42);
        std::vector<unsigned char> out(data_size);
        for (auto& b : out)
            b = static_cast<unsigned char>(rng());
        return out;
    }();
    return data;
}

// Made once by the velquor encoder and read by both decoders, so they work on identical text.
const std::string& encoded()
{
    static const std::string text = velquor::utils::base64_encode(input().data(), unsigned(input().size()));
    return text;
}

void Md5_Velquor(benchmark::State& state)
{
    const auto& data = input();
    unsigned char digest[16];
    for (auto _ : state)
    {
        // The context carries state from one append to the next, so each pass needs a new one to
        // digest the input from its start.
        md5_context ctx;
        md5_init(&ctx);
        md5_append(&ctx, data.data(), int(data.size()));
        md5_finish(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

void Md5_OpenSsl(benchmark::State& state)
{
    const auto& data = input();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state)
    {
        // This one call covers setup, hashing and finishing, the work of the three md5_ calls
        // above.
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

void Base64Encode_Velquor(benchmark::State& state)
{
    const auto& data = input();
    for (auto _ : state)
    {
        std::string text = velquor::utils::base64_encode(data.data(), unsigned(data.size()));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

// Both sides produce a std::string of the text so that allocation costs match.
void Base64Encode_OpenSsl(benchmark::State& state)
{
    const auto& data = input();
    for (auto _ : state)
    {
        // Rounds up to whole groups of three: 10485760 bytes make 3495254 groups, or 13981016
        // characters. The extra one is room for the NUL that EVP_EncodeBlock writes; its return
        // value leaves the NUL out, so resize drops it.
        std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data.data(), int(data.size()));
        text.resize(std::size_t(n));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

void Base64Decode_Velquor(benchmark::State& state)
{
    const std::string& text = encoded();
    for (auto _ : state)
    {
        std::string plain = velquor::utils::base64_decode(text);
        benchmark::DoNotOptimize(plain.data());
    }
    // Counts decoded bytes, not the longer text, so the rate compares with the encoding one.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input().size()));
}

void Base64Decode_OpenSsl(benchmark::State& state)
{
    const std::string& text = encoded();
    for (auto _ : state)
    {
        std::string plain(text.size() / 4 * 3, '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&plain[0]),
                                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        // EVP_DecodeBlock counts padding as data: the text ends in two '=', so n is 10485762, two
        // above the input size.
        plain.resize(std::size_t(n));
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input().size()));
}

} // namespace

BENCHMARK(Md5_Velquor)->Unit(benchmark::kMillisecond);
BENCHMARK(Md5_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_Velquor)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_Velquor)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_OpenSsl)->Unit(benchmark::kMillisecond);

VELQUOR_BENCHMARK_MAIN()
