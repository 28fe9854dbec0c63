/*
 * Checks the stream that undoes a response's content codings while the body is written through it.
 * The tests compress a sample with zlib, write it into a pipeline made for a Content-Encoding
 * value, and look at what reached the collecting target behind it. Damage is reported by write(),
 * but a body that merely stops early can be recognized only at the final flush(), so a caller has
 * to flush before it takes the body as complete. Destroying the pipeline closes the target.
 */
#include <velquor/http/HttpDecompressor.h>

#include <random>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include "CollectingStream.h"

namespace
{

using velquor::test::CollectingStream;

enum class Wrap
{
    Gzip,
    Zlib
};

// Compresses in a single call. In zlib, window bits of 15 give a zlib wrapper, and adding 16 gives
// a gzip one.
std::string compress(const std::string& data, Wrap wrap)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, wrap == Wrap::Gzip ? 15 + 16 : 15, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the largest size the result can have, so one deflate call with Z_FINISH
    // can reach the end; the string is cut to the real length afterwards.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Checked after deflateEnd, so the zlib state is released before the exception leaves.
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// Text that compresses well, then bytes that do not, so the body spans
// several of the decoder's output blocks and its compressed form stays short.
std::string sampleBody(std::size_t textSize, std::size_t noiseSize)
{
    std::string body;
    for (int line = 0; body.size() < textSize; ++line)
        body += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
    body.resize(textSize);
    // A fixed seed gives the same bytes in each run, so a failing piece size or cut can be
    // reproduced.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < noiseSize; ++i)
        body += static_cast<char>(random() & 0xFF);
    return body;
}

// Keeps a second owner of the target, so a test can still inspect it after the pipeline is gone.
struct Decoded
{
    boost::shared_ptr<CollectingStream> target = boost::make_shared<CollectingStream>();
    velquor::OutputStreamPtr pipeline;
};

Decoded makePipeline(const char* encoding)
{
    Decoded d;
    d.pipeline = velquor::http::HttpDecompressor::create(encoding, d.target);
    return d;
}

// Requires the stream to take each piece whole. The last piece may be shorter: 1000 bytes in
// pieces of 512 go as 512 and 488. An empty body causes no write at all.
void writeInPieces(velquor::OutputStream& stream, const std::string& body, std::size_t piece)
{
    for (std::size_t at = 0; at < body.size(); at += piece)
    {
        const std::size_t n = std::min(piece, body.size() - at);
        ASSERT_EQ(n, stream.write(static_cast<unsigned int>(n), body.data() + at));
    }
}

TEST(HttpDecompressor, DecodesEveryNamedCoding)
{
    const std::string body = sampleBody(20000, 3000);
    const std::string gzip = compress(body, Wrap::Gzip);
    const std::string zlib = compress(body, Wrap::Zlib);
    struct Case
    {
        const char* encoding;
        std::string sent;
        std::string expected;
    };
    // Codings are listed in the order they were applied, so decoding starts with the last: for
    // "deflate, gzip" the gzip layer comes off first. Letter case, blanks, empty items and
    // "identity" make no difference, and gzip members that follow one another decode to their
    // joined contents.
    const Case cases[] = {
        {"gzip", gzip, body},
        {"GZIP", gzip, body},
        {"x-gzip", gzip, body},
        {"deflate", zlib, body},
        {"Deflate", zlib, body},
        {"gzip, identity", gzip, body},
        {" identity ,, gzip ", gzip, body},
        {"identity", body, body},
        {"", body, body},
        {"deflate, gzip", compress(zlib, Wrap::Gzip), body}, // deflate applied first
        {"gzip, deflate", compress(gzip, Wrap::Zlib), body},
        {"gzip", gzip + compress("second member", Wrap::Gzip), body + "second member"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("Content-Encoding: ") + c.encoding);
        Decoded d = makePipeline(c.encoding);
        ASSERT_TRUE(d.pipeline);
        writeInPieces(*d.pipeline, c.sent, 16384);
        d.pipeline->flush();
        EXPECT_EQ(c.expected, d.target->content);
    }
}

TEST(HttpDecompressor, RefusesUnknownCodingsAndMissingTarget)
{
    for (const char* encoding : {"br", "gzip, br", "compress", "zstd"})
    {
        SCOPED_TRACE(encoding);
        auto target = boost::make_shared<CollectingStream>();
        // An unsupported coding gives a null pipeline, even when another one in the list is
        // supported.
        EXPECT_FALSE(velquor::http::HttpDecompressor::create(encoding, target));
    }
    EXPECT_EQ(velquor::http::HttpDecompressor::create("gzip", nullptr), nullptr);
    // A list that stops parsing at a bad character keeps what came before it.
    EXPECT_TRUE(
        velquor::http::HttpDecompressor::create("gzip; q=1, br", boost::make_shared<CollectingStream>()));
}

// The transport hands over whatever the socket gave it: every split of the
// compressed body must decode to the same bytes. Long runs make single input
// bytes fill the decoder's output block, so output is left pending at the end
// of a write.
TEST(HttpDecompressor, DecodesBodiesWrittenInPiecesOfEverySize)
{
    const std::string bodies[] = {sampleBody(6000, 2500),
                                  std::string(30000, '\0') + sampleBody(500, 0) + std::string(30000, 'z')};
    for (const std::string& body : bodies)
    {
        for (const auto& [encoding, wrap] : {std::pair{"gzip", Wrap::Gzip}, std::pair{"deflate", Wrap::Zlib}})
        {
            const std::string sent = compress(body, wrap);
            // Runs from single bytes up to the whole compressed body in one write.
            for (std::size_t piece = 1; piece <= sent.size(); ++piece)
            {
                Decoded d = makePipeline(encoding);
                writeInPieces(*d.pipeline, sent, piece);
                d.pipeline->flush();
                // Compares by hand and stops at the first bad size, so a failure prints one short
                // line instead of whole bodies for each size.
                if (d.target->content != body)
                {
                    ADD_FAILURE() << encoding << " of " << body.size() << " bytes written in pieces of "
                                  << piece << " bytes";
                    break;
                }
            }
        }
    }
}

TEST(HttpDecompressor, TargetHasEverythingAfterFlushAndIsClosedWithThePipeline)
{
    const std::string body = sampleBody(50000, 100);
    Decoded d = makePipeline("gzip");
    writeInPieces(*d.pipeline, compress(body, Wrap::Gzip), 1000);
    d.pipeline->flush();
    EXPECT_EQ(body, d.target->content);
    // The flush is passed on to the target once and does not close it; the close comes when the
    // last owner lets the pipeline go.
    EXPECT_EQ(1, d.target->flushes);
    EXPECT_EQ(0, d.target->closes);
    d.pipeline.reset();
    EXPECT_EQ(1, d.target->closes);
}

// A connection that drops inside a compressed body must not end as a
// complete download.
TEST(HttpDecompressor, TruncatedBodyIsReportedAtTheFinalFlush)
{
    const std::string body = sampleBody(3000, 1000);
    for (const auto& [encoding, wrap] : {std::pair{"gzip", Wrap::Gzip}, std::pair{"deflate", Wrap::Zlib}})
    {
        const std::string sent = compress(body, wrap);
        // Starts at one byte because a body without any bytes counts as empty, not cut. The last
        // cuts fall in the trailing checksum, where the text may be decoded already but the body
        // must still count as truncated.
        for (std::size_t cut = 1; cut < sent.size(); ++cut)
        {
            Decoded d = makePipeline(encoding);
            // Outside the try block on purpose: a body that is sound as far as it goes must not
            // make write() throw.
            writeInPieces(*d.pipeline, sent.substr(0, cut), 4096);
            bool reported = false;
            try
            {
                d.pipeline->flush();
            }
            catch (const std::exception& e)
            {
                // Looks for the word in the message, so an exception about something else does not
                // pass as a truncation report.
                reported = std::string(e.what()).find("truncated") != std::string::npos;
            }
            if (!reported)
            {
                ADD_FAILURE() << encoding << " cut after " << cut << " of " << sent.size() << " bytes";
                break;
            }
        }
    }
}

TEST(HttpDecompressor, EmptyBodyIsNotTruncated)
{
    Decoded d = makePipeline("gzip");
    EXPECT_NO_THROW(d.pipeline->flush());
    EXPECT_EQ("", d.target->content);
}

TEST(HttpDecompressor, DamagedDataThrowsFromWrite)
{
    const std::string body = sampleBody(3000, 1000);
    const std::string gzip = compress(body, Wrap::Gzip);
    const std::string zlib = compress(body, Wrap::Zlib);
    struct Case
    {
        const char* name;
        const char* encoding;
        std::string sent;
    };
    std::string badMagic = gzip;
    // A gzip member must begin with the byte 0x1f.
    badMagic[0] = 'x';
    std::string badCrc = gzip;
    // A gzip member ends with four bytes of CRC-32 and four of length, so the sixth byte from the
    // end lies inside the checksum.
    badCrc[badCrc.size() - 6] ^= 0x55;
    std::string badZlibHeader = zlib;
    // The two zlib header bytes, read as one big-endian number, must be a multiple of 31; flipping
    // the lowest bit changes the number by one and breaks that.
    badZlibHeader[1] ^= 0x01;
    std::string badAdler = zlib;
    // A zlib stream ends with its Adler-32 checksum, so this spoils the checksum and leaves the
    // compressed data intact.
    badAdler.back() ^= 0x01;
    const Case cases[] = {
        {"gzip magic", "gzip", badMagic},          {"gzip checksum", "gzip", badCrc},
        {"zlib header", "deflate", badZlibHeader}, {"zlib checksum", "deflate", badAdler},
        {"gzip sent as deflate", "deflate", gzip}, {"garbage after a gzip member", "gzip", gzip + "garbage!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Decoded d = makePipeline(c.encoding);
        // Does not say which piece fails: a bad header can show in the first write, a bad checksum
        // not before the trailer arrives.
        EXPECT_THROW(writeInPieces(*d.pipeline, c.sent, 512), std::runtime_error);
        // The stream stays failed.
        EXPECT_THROW(d.pipeline->write(1, "x"), std::runtime_error);
    }
}

TEST(HttpDecompressor, ShortWriteOfTheTargetIsAnIoError)
{
    Decoded d = makePipeline("deflate");
    // The body decodes to 10000 bytes, so a larger block handed to the target comes back as 100
    // bytes taken. The pipeline must turn that into an error, or the rest of the block would be
    // lost unnoticed.
    d.target->acceptAtMost = 100;
    const std::string sent = compress(sampleBody(10000, 0), Wrap::Zlib);
    try
    {
        writeInPieces(*d.pipeline, sent, sent.size());
        ADD_FAILURE() << "no error";
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_EQ(boost::system::errc::make_error_code(boost::system::errc::io_error), e.code());
    }
}

} // namespace
