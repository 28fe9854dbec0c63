/*
 * Runs a scriptable HTTP/1.1 server for tests, plain or over TLS, that records requests and can
 * misbehave on demand. The listener hands each socket to ServerCore::accept, which applies a
 * connection fault or starts a Session. The Session reads a request, records it, gets a Reply from
 * dispatch, waits for its cue and delay, and writes header and body; then it reads the next
 * request, closes, or carries out the reply's fault. Bodies come piece by piece from a BodySource,
 * so large generated ones are never held whole.
 */
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include "details/Loopback.h"
#include "details/RecordingParser.h"
#include "details/Routes.h"

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace velquor::testkit
{

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// ---------------------------------------------------------------------------
// Bodies

namespace
{

// A prime period keeps the pattern from lining up with piece or window sizes.
constexpr std::size_t kPatternPeriod = 65521;

// The text behind every generated body. The seed is fixed, so the bytes are the same in each run
// and a test can work out what it should receive.
const std::string& pattern()
{
    // Words drawn at random: compresses like text, about 3 to 1.
    static const std::string table = []
    {
        static const char* const words[] = {
            "the",   "of",     "and",   "to",      "in",    "is",      "photo", "post",  "story",    "time",
            "will",  "queue",  "image", "caption", "tag",   "user",    "page",  "share", "schedule", "at",
            "with",  "from",   "on",    "for",     "this",  "that",    "a",     "by",    "new",      "day",
            "light", "summer", "city",  "night",   "first", "friend",  "view",  "map",   "tile",     "place",
            "001",   "2024",   "42",    "7",       "#love", "#travel", "@me",   "ok",    "done",     "again"};
        std::string t;
        t.reserve(kPatternPeriod + 16);
        std::uint32_t state = 0x2545F491u;
        while (t.size() < kPatternPeriod)
        {
            state = state * 1664525u + 1013904223u;
            // The word is taken from the upper bits because the low bits of such a generator
            // repeat after a few steps.
            t += words[(state >> 16) % (sizeof words / sizeof words[0])];
            t += (state & 0xF) == 0 ? '\n' : ' ';
        }
        // The loop may run past the period by part of a word; the cut makes the table exactly one
        // period long, which the wrap-around reads rely on.
        t.resize(kPatternPeriod);
        return t;
    }();
    return table;
}

// Supplies a body in order, from start to end. A short read is allowed; only 0 ends the body, so
// callers must not ask for 0 bytes.
class BodySource
{
public:
    virtual ~BodySource() = default;
    // Fills up to `max` bytes; 0 means the body is over.
    virtual std::size_t read(char* out, std::size_t max) = 0;
};

class StringSource : public BodySource
{
public:
    explicit StringSource(std::string data) : data_(std::move(data)) {}
    std::size_t read(char* out, std::size_t max) override
    {
        const std::size_t n = std::min(max, data_.size() - offset_);
        std::copy_n(data_.data() + offset_, n, out);
        offset_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t offset_ = 0;
};

// Produces a generated body of a given size without storing it, by copying from the repeating
// pattern.
class GeneratedSource : public BodySource
{
public:
    explicit GeneratedSource(std::uint64_t size) : size_(size) {}
    std::size_t read(char* out, std::size_t max) override
    {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max, size_ - offset_));
        const std::string& table = pattern();
        std::size_t done = 0;
        while (done < n)
        {
            const std::size_t at = static_cast<std::size_t>((offset_ + done) % kPatternPeriod);
            // A run stops at the end of the table and the next one starts at its beginning: 1000
            // bytes from offset 65000 are copied as 521 and then 479.
            const std::size_t run = std::min(n - done, kPatternPeriod - at);
            std::copy_n(table.data() + at, run, out + done);
            done += run;
        }
        offset_ += n;
        return n;
    }

private:
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
};

// One-shot deflate: windowBits 15 + 16 writes a gzip member, -15 raw deflate.
std::string deflateWhole(std::string_view input, int windowBits, int flush)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The whole result has to fit at once because deflate is called a single time; the extra 64
    // bytes leave room for what a flush adds beyond the bound.
    std::string out(deflateBound(&z, static_cast<uLong>(input.size())) + 64, '\0');
    // zlib's interface takes a non-const pointer here, but deflate only reads the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    // A finished stream reports Z_STREAM_END and a flushed one Z_OK, so the expected result
    // depends on the flush mode. The check comes after deflateEnd so that throwing does not leak
    // zlib's state.
    if (rc != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw std::runtime_error("deflate failed");
    return out;
}

// The gzip encoding of a generated body without compressing it all: the body
// repeats with the pattern's period, so one deflate block of a period, made
// after a full flush (no history), can be sent again and again. Followed by
// the block of the remainder and the trailer this is one valid gzip member,
// produced as fast as memory copies.
class GeneratedGzipSource : public BodySource
{
public:
    // Splits the body into whole periods and a remainder: 200000 bytes are 3 periods, or 196563
    // bytes, and 3437 more. Only the remainder is compressed per object; the block for a full
    // period is made once per program.
    explicit GeneratedGzipSource(std::uint64_t size)
    {
        const std::string& table = pattern();
        const std::uint64_t periods = size / kPatternPeriod;
        const std::size_t rest = static_cast<std::size_t>(size % kPatternPeriod);
        static const std::string block = deflateWhole(table, -15, Z_FULL_FLUSH);
        static const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(table.data()), kPatternPeriod);
        uLong crc = crc32(0, nullptr, 0);
        // The checksum must cover the uncompressed body. Combining the known CRC of one period
        // spares a pass over all the data and costs one step per period.
        for (std::uint64_t i = 0; i < periods; ++i)
            crc = crc32_combine(crc, blockCrc, kPatternPeriod);
        const std::string restText = table.substr(0, rest);
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(restText.data()), rest), rest);
        // Needed even for an empty remainder, since only Z_FINISH writes the final block that ends
        // the deflate stream.
        tail_ = deflateWhole(restText, -15, Z_FINISH);
        // The gzip trailer holds the CRC and then the uncompressed size, both little-endian. Only
        // the low 32 bits of the size are stored, as the format demands for larger bodies.
        for (int i = 0; i < 4; ++i)
            tail_.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
        for (int i = 0; i < 4; ++i)
            tail_.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
        // The segments point at this object's own tail_, so the object must stay where it was
        // built; a copy would still point into the old one. tail_ has to be complete before the
        // sizes are summed.
        segments_ = {{&kHeader, 1}, {&block, periods}, {&tail_, 1}};
        for (const auto& segment : segments_)
            size_ += segment.text->size() * segment.repeat;
    }

    std::uint64_t size() const { return size_; }

    // Walks the segments in order, repeating each as often as told, and keeps its place in
    // segment_, repeat_ and offset_ between calls.
    std::size_t read(char* out, std::size_t max) override
    {
        std::size_t done = 0;
        while (done < max && segment_ < segments_.size())
        {
            const Segment& s = segments_[segment_];
            // Tested before copying, so the period block is skipped altogether when the body is
            // shorter than one period and its repeat count is 0.
            if (repeat_ >= s.repeat)
            {
                ++segment_;
                repeat_ = 0;
                continue;
            }
            const std::size_t n = std::min(max - done, s.text->size() - offset_);
            std::copy_n(s.text->data() + offset_, n, out + done);
            done += n;
            offset_ += n;
            if (offset_ == s.text->size())
            {
                offset_ = 0;
                ++repeat_;
            }
        }
        return done;
    }

private:
    struct Segment
    {
        const std::string* text;
        std::uint64_t repeat;
    };

    // Magic, deflate, no flags, no time, no extra flags, Unix.
    static inline const std::string kHeader{"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10};

    std::string tail_;
    std::vector<Segment> segments_;
    std::uint64_t size_ = 0;
    std::size_t segment_ = 0;
    std::uint64_t repeat_ = 0;
    std::size_t offset_ = 0;
};

// A generated size above 0 wins over a given body. The choice must match bodyLength, or the
// announced length would differ from what is sent.
std::unique_ptr<BodySource> makeSource(const Reply& reply)
{
    if (reply.generatedSize > 0 && reply.gzip)
        return std::make_unique<GeneratedGzipSource>(reply.generatedSize);
    if (reply.generatedSize > 0)
        return std::make_unique<GeneratedSource>(reply.generatedSize);
    if (reply.gzip)
        return std::make_unique<StringSource>(gzipCompress(reply.body));
    return std::make_unique<StringSource>(reply.body);
}

// The length as sent, after compression. For gzip the encoding is built here and again in
// makeSource; the same input and settings give the same bytes, so the two agree.
std::uint64_t bodyLength(const Reply& reply)
{
    if (reply.generatedSize > 0 && reply.gzip)
        return GeneratedGzipSource(reply.generatedSize).size();
    if (reply.generatedSize > 0)
        return reply.generatedSize;
    return reply.gzip ? gzipCompress(reply.body).size() : reply.body.size();
}

// Lets the header writer leave out a field the test has scripted itself, in whatever case the name
// is written.
bool hasHeader(const HeaderFields& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const HeaderField& f) { return equalsIgnoreCase(f.name, name); });
}

// Accepts digits only. The limit of 19 keeps the value below 10^19, which fits in 64 bits, so the
// sum cannot overflow. On failure value may hold a partial number and must not be used.
bool parseNumber(std::string_view text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

std::string reasonFor(unsigned status)
{
    const auto known = http::int_to_status(status);
    if (known == http::status::unknown)
        return "Unknown";
    return std::string(http::obsolete_reason(known));
}

} // namespace

// Gives the bytes a generated body has from any offset on, so a test can check a single piece of a
// huge download without building the rest.
std::string generatedBody(std::uint64_t offset, std::size_t size)
{
    std::string out(size, '\0');
    const std::string& table = pattern();
    for (std::size_t i = 0; i < size; ++i)
        out[i] = table[static_cast<std::size_t>((offset + i) % kPatternPeriod)];
    return out;
}

std::string gzipCompress(std::string_view data)
{
    return deflateWhole(data, 15 + 16, Z_FINISH);
}

// ---------------------------------------------------------------------------
// Reply helpers

Reply Reply::withBody(std::string body, unsigned status)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::withStatus(unsigned status)
{
    Reply r;
    r.status = status;
    return r;
}

Reply Reply::redirect(unsigned status, std::string location)
{
    Reply r;
    r.status = status;
    r.headers.push_back({"Location", std::move(location)});
    return r;
}

// A size of 0 is the same as an ordinary empty body, because makeSource looks at the generated
// size only when it is above 0.
Reply Reply::generated(std::uint64_t size)
{
    Reply r;
    r.generatedSize = size;
    return r;
}

// Blocks the test until a request is waiting on this cue. A cue already released counts too, so
// the call does not time out when release came first. False means that the time ran out.
bool ReplyCue::waitUntilHeld(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return held_ || released_; });
}

// Opens the cue for good: nothing here sets released_ back, so later replies with the same cue are
// not held.
void ReplyCue::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool ReplyCue::released() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
}

// Called by the session once the request has been recorded and its reply chosen, so a woken test
// finds the request in the list.
void ReplyCue::hold()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    changed_.notify_all();
}

// Appends without replacing, so calling it twice with one name sends the field twice. The returned
// reference allows chaining.
Reply& Reply::header(std::string name, std::string value)
{
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

// Answers a single byte range with 206, an unreadable or multiple one with the whole body, and one
// outside the body with 416. For 100 bytes, "bytes=10-19" gives 10 bytes, "bytes=-30" gives 70 to
// 99, and "bytes=100-" gives 416.
Reply rangeReply(const std::string& body, const RecordedRequest& request)
{
    const std::string range = request.header("Range");
    const std::uint64_t size = body.size();
    const std::string_view prefix = "bytes=";
    std::string_view text = range;
    const auto dash = text.find('-');
    // A header we cannot read is ignored, as a server must.
    if (range.empty() || text.substr(0, prefix.size()) != prefix ||
        text.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return Reply::withBody(body).header("Accept-Ranges", "bytes");
    text.remove_prefix(prefix.size());
    const std::string_view firstText = text.substr(0, text.find('-'));
    const std::string_view lastText = text.substr(text.find('-') + 1);
    std::uint64_t first = 0;
    // The end defaults to the last byte. An empty body is treated apart because size - 1 would
    // wrap around, and no range of it can be satisfied.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    bool satisfiable = size > 0;
    if (firstText.empty())
    {
        std::uint64_t suffix = 0;
        if (!parseNumber(lastText, suffix))
            return Reply::withBody(body).header("Accept-Ranges", "bytes");
        satisfiable = satisfiable && suffix > 0;
        // A suffix longer than the body means the whole body, so "bytes=-500" of 100 bytes starts
        // at 0.
        first = suffix >= size ? 0 : size - suffix;
    }
    else
    {
        if (!parseNumber(firstText, first))
            return Reply::withBody(body).header("Accept-Ranges", "bytes");
        if (!lastText.empty())
        {
            std::uint64_t wanted = 0;
            // An end before the start makes the header invalid rather than unsatisfiable, so it
            // gets the whole body and not 416.
            if (!parseNumber(lastText, wanted) || wanted < first)
                return Reply::withBody(body).header("Accept-Ranges", "bytes");
            // An end past the body is cut back: "bytes=90-500" of 100 bytes gives 90 to 99.
            last = std::min(last, wanted);
        }
        satisfiable = satisfiable && first < size;
    }
    if (!satisfiable)
        return Reply::withStatus(416).header("Content-Range", "bytes */" + std::to_string(size));
    // Both ends are inclusive, hence the + 1 in the length.
    return Reply::withBody(body.substr(first, last - first + 1), 206)
        .header("Content-Range",
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
}

// ---------------------------------------------------------------------------
// Connections

// IPv4 connections to `port` that their clients hold open: the client ends
// being set up or established. A client's close moves its end on at once,
// while the server's end may wait for the kernel to pass the FIN along.
std::size_t establishedTo(std::uint16_t port)
{
    // Linux only: where the file cannot be opened the count is simply 0. The first line read holds
    // the column titles.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    char wanted[8];
    // The table prints ports as four upper-case hex digits, so port 8080 is looked for as ":1F90".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    // The file is read in pieces while sockets come and go: a line may
    // come twice, so each pair of ends counts once.
    std::set<std::string> ends;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string slot, local, remote, state;
        words >> slot >> local >> remote >> state;
        // 01 is an established connection and 02 one whose SYN has been sent. Matching the port
        // against the remote column picks the client's end and leaves out the server's own.
        const bool open = state == "01" || state == "02";
        if (open && remote.size() >= 5 && remote.compare(remote.size() - 5, 5, wanted) == 0)
            ends.insert(local + " " + remote);
    }
    return ends.size();
}

namespace
{

// Bounds the wait for the peer's part of a close, so that a client that never closes does not hold
// the socket open.
constexpr auto kLingerLimit = std::chrono::seconds(10);

// A bare connection that is done with HTTP: parked, closed or used for a
// connection fault.
class ParkedConnection : public std::enable_shared_from_this<ParkedConnection>
{
public:
    explicit ParkedConnection(tcp::socket socket) : socket_(std::move(socket)), timer_(socket_.get_executor())
    {
    }

    // Reads and drops whatever comes, answers nothing, until the peer leaves.
    void park()
    {
        // The handler's shared pointer is what keeps the object alive; once a read fails nothing
        // refers to it any more and the socket closes with it.
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t)
                                {
                                    if (!ec)
                                        self->park();
                                });
    }

    // FIN, then wait for the peer's FIN before closing: closing with unread
    // input would turn into a reset and could destroy what the peer has not
    // read yet.
    void closeGracefully()
    {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timer_.expires_after(kLingerLimit);
        timer_.async_wait(
            [self = shared_from_this()](boost::system::error_code ec)
            {
                if (!ec)
                    self->socket_.close(ec);
            });
        // Reading on both discards late input and notices the peer's close, which arrives as an
        // error such as end of file.
        drain();
    }

private:
    void drain()
    {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t)
                                {
                                    if (!ec)
                                        return self->drain();
                                    // Cancelling lets the timer's handler drop its reference at
                                    // once; otherwise the object would stay until the limit has
                                    // passed.
                                    self->timer_.cancel();
                                    self->socket_.close(ec);
                                });
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::array<char, 4096> buffer_{};
};

// Runs the server side of a TLS 1.2 handshake through memory BIOs and sends
// an application-data record right behind the server's first flight. The
// client, mid-handshake, fails with SSL_R_UNEXPECTED_RECORD; a record sent
// before the server hello would only give "unexpected message".
class UnexpectedRecord : public std::enable_shared_from_this<UnexpectedRecord>
{
public:
    UnexpectedRecord(tcp::socket socket, SSL_CTX* context)
        : socket_(std::move(socket)), ssl_(SSL_new(context))
    {
        if (!ssl_)
            throw std::runtime_error("SSL_new failed");
        // Caps this one connection; the shared context keeps its settings for the others.
        SSL_set_max_proto_version(ssl_, TLS1_2_VERSION);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        // Hands both BIOs to the SSL object, so SSL_free in the destructor frees them as well and
        // they must not be freed separately.
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_accept_state(ssl_);
    }
    ~UnexpectedRecord() { SSL_free(ssl_); }

    // Feeds what the client sends into the handshake. On an error no new operation is started, so
    // the object ends and the socket with it.
    void read()
    {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t n)
                                {
                                    if (ec)
                                        return;
                                    BIO_write(self->in_, self->buffer_.data(), static_cast<int>(n));
                                    self->step();
                                });
    }

private:
    // Advances the handshake with the input so far and collects whatever the server side wants to
    // send. The BIO is emptied in a loop because the flight with the certificate may exceed one
    // buffer.
    void step()
    {
        const int rc = SSL_do_handshake(ssl_);
        flight_.clear();
        for (;;)
        {
            const int n = BIO_read(out_, buffer_.data(), static_cast<int>(buffer_.size()));
            if (n <= 0)
                break;
            flight_.append(buffer_.data(), static_cast<std::size_t>(n));
        }
        if (flight_.empty())
        {
            // No output and a wish to read means that the client hello is not complete yet, so
            // more input is awaited.
            if (rc <= 0 && SSL_get_error(ssl_, rc) == SSL_ERROR_WANT_READ)
                return read();
            // OpenSSL's error queue belongs to the thread; left filled, it could confuse the next
            // TLS call made there for another connection.
            ERR_clear_error();
            return;
        }
        static const char record[] = {0x17, 0x03, 0x03, 0x00, 0x10, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0,    0, 0, 0, 0, 0};
        // The record goes out in the same write as the flight, so nothing can come between them.
        // flight_ is a member because its bytes must outlive the asynchronous write.
        flight_.append(record, sizeof record);
        asio::async_write(
            socket_, asio::buffer(flight_),
            [self = shared_from_this()](boost::system::error_code ec, std::size_t)
            {
                if (!ec)
                    std::make_shared<ParkedConnection>(std::move(self->socket_))->closeGracefully();
            });
    }

    tcp::socket socket_;
    SSL* ssl_;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
    std::array<char, 16384> buffer_{};
    std::string flight_;
};

// The server's state, shared by its connections.
class ServerCore
{
public:
    explicit ServerCore(ServerOptions options) : options_(options)
    {
        if (options_.tls)
        {
            tls_.emplace(ssl::context::tls_server);
            tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                              ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
            const CertificateFiles& files = TestCertificates::instance().files(options_.certificate);
            tls_->use_certificate_chain_file(files.certificate);
            tls_->use_private_key_file(files.key, ssl::context::pem);
        }
        // Created last, since connections may be handed to accept from here on and that needs the
        // TLS context in place.
        listener_ = std::make_unique<details::LoopbackListener>([this](tcp::socket socket, std::size_t number)
                                                                { accept(std::move(socket), number); });
        port_ = listener_->port();
    }

    // Stopping first ends the callbacks before the members they use are destroyed.
    ~ServerCore() { listener_->stop(); }

    void accept(tcp::socket socket, std::size_t number);
    Reply dispatch(const RecordedRequest& request);

    struct Route
    {
        std::string method;
        std::string path;
        Handler handler;
    };

    ServerOptions options_;
    // Empty for a plain server; accept chooses the kind of session by it.
    std::optional<ssl::context> tls_;
    std::uint16_t port_ = 0;
    // Guards the routes and the two connection-fault fields, which the test changes while
    // connections arrive.
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    ConnectionFault connectionFault_ = ConnectionFault::None;
    std::size_t faultyConnections_ = 0;
    details::RecordList<RecordedRequest> requests_;
    // Sessions alive now.
    std::atomic<std::size_t> open_{0};
    // Stays 0 unless the options ask for connections to be counted, because only then does accept
    // look them up.
    std::atomic<std::size_t> mostOpen_{0};
    std::atomic<std::size_t> tlsHandshakes_{0};
    std::atomic<std::size_t> tlsResumptions_{0};
    // Last: its thread uses everything above.
    std::unique_ptr<details::LoopbackListener> listener_;
};

// One HTTP/1.1 connection: reads requests (keep-alive honoured) and writes
// the scripted replies byte by byte as told, faults included.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>>
{
    // Chosen at compile time, so TLS-only calls are not compiled for a plain socket.
    static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

public:
    template <class... Args>
    Session(ServerCore& server, std::size_t number, Args&&... streamArgs)
        : stream_(std::forward<Args>(streamArgs)...), server_(server), number_(number),
          timer_(stream_.get_executor())
    {
        ++server_.open_;
    }
    // The count covers sessions, not sockets: a connection handed over to ParkedConnection can
    // stay open after its session is gone.
    ~Session() { --server_.open_; }

    void start()
    {
        if constexpr (kTls)
        {
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](boost::system::error_code ec)
                                    {
                                        if (ec)
                                            return;
                                        // Only completed handshakes are counted, resumed ones
                                        // among them; a failed one just drops the session.
                                        ++self->server_.tlsHandshakes_;
                                        if (SSL_session_reused(self->stream_.native_handle()) == 1)
                                            ++self->server_.tlsResumptions_;
                                        self->readRequest();
                                    });
        }
        else
        {
            readRequest();
        }
    }

private:
    tcp::socket& lowest() { return beast::get_lowest_layer(stream_); }

    void readRequest()
    {
        // A parser serves a single message, so each request gets a fresh one. buffer_ is kept, as
        // it may already hold the start of the next request.
        parser_.emplace();
        // The header is read on its own so that an Expect field can be answered before the body is
        // waited for.
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                                {
                                    if (!ec)
                                        self->onHeader();
                                });
    }

    void onHeader()
    {
        // A client that sent this field may hold its body back until it sees the interim reply;
        // reading straight away could leave both sides waiting.
        if (equalsIgnoreCase(parser_->request.header("Expect"), "100-continue"))
        {
            asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                              {
                                  if (!ec)
                                      self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        if (parser_->is_done())
            return onRequest();
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                         {
                             if (!ec)
                                 self->onRequest();
                         });
    }

    // Records the request before the reply is chosen, so a test sees it even while the answer is
    // held, delayed or replaced by a fault.
    void onRequest()
    {
        RecordedRequest& recorded = parser_->request;
        recorded.connection = number_;
        keepAliveRequested_ = parser_->keep_alive();
        head_ = recorded.method == "HEAD";
        server_.requests_.add(recorded);
        reply_ = server_.dispatch(recorded);
        if (reply_.heldUntil)
            reply_.heldUntil->hold();
        awaitCue();
    }

    // The cue is asked on the server's own thread, at short intervals: a
    // release from the test's thread then never touches the I/O objects,
    // which the server's stop may already have destroyed.
    void awaitCue()
    {
        if (reply_.heldUntil && !reply_.heldUntil->released())
        {
            timer_.expires_after(kCueInterval);
            timer_.async_wait(
                [self = this->shared_from_this()](boost::system::error_code ec)
                {
                    if (!ec)
                        self->awaitCue();
                });
            return;
        }
        // The delay starts only after the cue is released, so the two waits add up: a cue released
        // after 50 ms and a delay of 100 ms give about 150 ms.
        if (reply_.delay.count() > 0)
        {
            timer_.expires_after(reply_.delay);
            timer_.async_wait(
                [self = this->shared_from_this()](boost::system::error_code ec)
                {
                    if (!ec)
                        self->writeHeader();
                });
            return;
        }
        writeHeader();
    }

    // Carries out the faults that come before any reply byte, then builds the status line and
    // header in one string and sends it. Fields scripted by the test come first, and a default is
    // added only where its name is missing.
    void writeHeader()
    {
        if (reply_.fault == Fault::StallBeforeReply)
            return handOver().park();
        if (reply_.fault == Fault::ResetBeforeReply)
            return details::resetConnection(lowest());
        if (reply_.fault == Fault::CloseBeforeReply)
            return closeOrderly();

        const unsigned status = reply_.status;
        // HTTP allows no body with these statuses. A HEAD request also gets none, but its header
        // still announces the length, which is why the two conditions are kept apart.
        const bool bodyAllowed = !(status / 100 == 1 || status == 204 || status == 304);
        sendBody_ = bodyAllowed && !head_;
        const bool midBodyFault = reply_.fault != Fault::None;
        // Counts body bytes as sent, after compression and without chunk framing. With a fault
        // after 1000 bytes and pieces of 400, the writes are 400, 400 and 200, and then the fault
        // strikes.
        limit_ = midBodyFault ? reply_.faultAfter : std::numeric_limits<std::uint64_t>::max();
        bodySent_ = 0;
        // A reply framed by closing ends only when the connection does, and after a fault the
        // stream is unusable, so neither can be followed by another request.
        keepAlive_ = keepAliveRequested_ && reply_.framing != Framing::Close && !midBodyFault;
        // A scripted "Connection: close" is obeyed as well as sent.
        for (const auto& field : reply_.headers)
        {
            if (equalsIgnoreCase(field.name, "Connection") && equalsIgnoreCase(field.value, "close"))
                keepAlive_ = false;
        }

        const auto& headers = reply_.headers;
        header_ = "HTTP/1.1 " + std::to_string(status) + " " +
                  (reply_.reason.empty() ? reasonFor(status) : reply_.reason) + "\r\n";
        for (const auto& field : headers)
            header_ += field.name + ": " + field.value + "\r\n";
        if (bodyAllowed && reply_.gzip && !hasHeader(headers, "Content-Encoding"))
            header_ += "Content-Encoding: gzip\r\n";
        if (bodyAllowed && reply_.framing == Framing::ContentLength && !hasHeader(headers, "Content-Length"))
            header_ += "Content-Length: " + std::to_string(bodyLength(reply_)) + "\r\n";
        if (bodyAllowed && reply_.framing == Framing::Chunked && !hasHeader(headers, "Transfer-Encoding"))
            header_ += "Transfer-Encoding: chunked\r\n";
        if (!keepAlive_ && !hasHeader(headers, "Connection"))
            header_ += "Connection: close\r\n";
        if (reply_.headerPadding > 0)
            header_ += "X-Padding: " + std::string(reply_.headerPadding, 'p') + "\r\n";
        header_ += "\r\n";

        if (sendBody_)
        {
            source_ = makeSource(reply_);
            // At least one byte, because reading into an empty buffer returns 0 and would look
            // like the end of the body.
            piece_.resize(std::max<std::size_t>(reply_.pieceSize, 1));
        }
        asio::async_write(stream_, asio::buffer(header_),
                          [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                          {
                              if (ec)
                                  return;
                              if (self->sendBody_)
                                  self->writePiece();
                              else
                                  self->afterBody();
                          });
    }

    // Sends one piece and comes back here from the write's handler, so only one write is under way
    // at a time and piece_ can be reused.
    void writePiece()
    {
        // Tested before reading, so a limit of 0 strikes right after the header.
        if (bodySent_ >= limit_)
            return strike();
        const std::size_t n = source_->read(piece_.data(), piece_.size());
        if (n == 0)
            return writeLastChunk();
        const std::size_t sent = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit_ - bodySent_));
        bodySent_ += sent;
        std::vector<asio::const_buffer> buffers;
        const bool chunked = reply_.framing == Framing::Chunked;
        if (chunked)
        {
            // The chunk announces the whole piece even when the fault cuts it short.
            char size[32];
            // snprintf fills size while the arguments are evaluated, before assign copies from it.
            // A piece of 400 bytes is announced as 190 in hex.
            chunkHeader_.assign(size,
                                static_cast<std::size_t>(std::snprintf(size, sizeof size, "%zx\r\n", n)));
            buffers.push_back(asio::buffer(chunkHeader_));
        }
        buffers.push_back(asio::buffer(piece_.data(), sent));
        // A chunk cut short by the limit gets no closing line break: of the 400 announced bytes
        // perhaps 200 arrive, and the client sees an unfinished chunk.
        if (chunked && sent == n)
            buffers.push_back(asio::buffer("\r\n", 2));
        // The buffers only point at chunkHeader_ and piece_, which are members for that reason and
        // must not change until the handler runs.
        asio::async_write(stream_, buffers,
                          [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                          {
                              if (ec)
                                  return;
                              if (self->reply_.pieceDelay.count() == 0)
                                  return self->writePiece();
                              self->timer_.expires_after(self->reply_.pieceDelay);
                              self->timer_.async_wait(
                                  [self](boost::system::error_code ec)
                                  {
                                      if (!ec)
                                          self->writePiece();
                                  });
                          });
    }

    void writeLastChunk()
    {
        // The other framings have no end mark: the length or the close tells the client that the
        // body is over.
        if (reply_.framing != Framing::Chunked)
            return afterBody();
        asio::async_write(stream_, asio::buffer(kLastChunk, sizeof kLastChunk - 1),
                          [self = this->shared_from_this()](boost::system::error_code ec, std::size_t)
                          {
                              if (!ec)
                                  self->afterBody();
                          });
    }

    void afterBody()
    {
        // Reached with a fault pending when the body was shorter than the limit or not sent at
        // all; the fault then strikes behind a complete reply.
        if (reply_.fault != Fault::None)
            return strike();
        source_.reset();
        // Only here does a connection go round for another request, after the reply has been
        // written in full.
        if (keepAlive_)
            return readRequest();
        closeOrderly();
    }

    // Carries out a fault once the limit or the end of the body is reached. Any kind not listed
    // closes the connection in the regular way, so the body breaks off with a proper TLS close.
    void strike()
    {
        switch (reply_.fault)
        {
        case Fault::Stall:
            return handOver().park();
        case Fault::Reset:
            return details::resetConnection(lowest());
        case Fault::CloseWithoutNotify:
            // Sends a FIN with no close_notify before it, so a TLS client sees a truncated stream.
            // On a plain connection this is the same as an orderly close.
            return handOver().closeGracefully();
        default:
            return closeOrderly();
        }
    }

    void closeOrderly()
    {
        if constexpr (kTls)
        {
            // close_notify, then wait (bounded) for the client's answer or its close.
            timer_.expires_after(kLingerLimit);
            timer_.async_wait(
                [self = this->shared_from_this()](boost::system::error_code ec)
                {
                    if (!ec)
                        self->lowest().close(ec);
                });
            stream_.async_shutdown(
                [self = this->shared_from_this()](boost::system::error_code)
                {
                    self->timer_.cancel();
                    // If the timer has fired, the socket is closed already and there is nothing
                    // left to hand over.
                    if (self->lowest().is_open())
                        self->handOver().closeGracefully();
                });
        }
        else
        {
            handOver().closeGracefully();
        }
    }

    // Moves the TCP connection out of this session (TLS state is abandoned).
    ParkedConnection& handOver()
    {
        // The session must not use its stream after this. raw_ holds the new object while the
        // caller starts an operation on it, since shared_from_this needs an owner; the operation
        // then keeps it alive.
        raw_ = std::make_shared<ParkedConnection>(std::move(lowest()));
        return *raw_;
    }

    static constexpr auto kCueInterval = std::chrono::milliseconds(5);
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    static constexpr char kLastChunk[] = "0\r\n\r\n";

    Stream stream_;
    ServerCore& server_;
    std::size_t number_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<details::RecordingParser> parser_;
    bool keepAliveRequested_ = false;
    bool head_ = false;
    Reply reply_;
    bool sendBody_ = false;
    bool keepAlive_ = false;
    // The body byte at which the fault strikes; the largest value stands for no limit.
    std::uint64_t limit_ = 0;
    std::uint64_t bodySent_ = 0;
    std::unique_ptr<BodySource> source_;
    std::vector<char> piece_;
    std::string header_;
    std::string chunkHeader_;
    std::shared_ptr<ParkedConnection> raw_;
};

// Decides the fate of a new connection. All that outlives this call is kept by the asynchronous
// operations started here.
void ServerCore::accept(tcp::socket socket, std::size_t number)
{
    if (options_.countEstablished)
    {
        const std::size_t now = establishedTo(port_);
        std::size_t most = mostOpen_.load();
        // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends as
        // soon as another thread has stored a value at least as high.
        while (now > most && !mostOpen_.compare_exchange_weak(most, now))
        {
        }
    }
    ConnectionFault fault = ConnectionFault::None;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each connection uses up one fault: after a Reset set for two connections, the next two
        // are reset and the third is served normally.
        if (faultyConnections_ > 0)
        {
            fault = connectionFault_;
            --faultyConnections_;
        }
    }
    switch (fault)
    {
    case ConnectionFault::None:
        if (tls_)
            std::make_shared<Session<ssl::stream<tcp::socket>>>(*this, number, std::move(socket), *tls_)
                ->start();
        else
            std::make_shared<Session<tcp::socket>>(*this, number, std::move(socket))->start();
        return;
    case ConnectionFault::Stall:
        return std::make_shared<ParkedConnection>(std::move(socket))->park();
    case ConnectionFault::Reset:
        return details::resetConnection(socket);
    case ConnectionFault::Close:
        return std::make_shared<ParkedConnection>(std::move(socket))->closeGracefully();
    case ConnectionFault::UnexpectedTlsRecord:
        // Without TLS there is no handshake to disturb, so the connection is reset.
        if (!tls_)
            return details::resetConnection(socket);
        return std::make_shared<UnexpectedRecord>(std::move(socket), tls_->native_handle())->read();
    }
}

// Finds the newest route that fits, so a test can override an earlier one by adding another. A
// method of "*" fits every method, and no match gives a 404 that names the request.
Reply ServerCore::dispatch(const RecordedRequest& request)
{
    Handler handler;
    const std::string path = request.path();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it)
        {
            if ((it->method == "*" || it->method == request.method) && details::routeMatches(it->path, path))
            {
                // Copied so that the handler runs without the lock; it may therefore call on()
                // itself without blocking forever.
                handler = it->handler;
                break;
            }
        }
    }
    if (!handler)
        return Reply::withBody("no route for " + request.method + " " + path + "\n", 404);
    try
    {
        return handler(request);
    }
    catch (const std::exception& e)
    {
        // An exception in a handler becomes a 500 with its message, which the test can read in the
        // reply instead of losing the server's thread.
        return Reply::withBody(std::string("handler failed: ") + e.what() + "\n", 500);
    }
}

} // namespace

class LoopbackServer::Impl : public ServerCore
{
public:
    using ServerCore::ServerCore;
};

// ---------------------------------------------------------------------------

LoopbackServer::LoopbackServer(ServerOptions options) : impl_(std::make_unique<Impl>(options)) {}

LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const
{
    return impl_->port_;
}

bool LoopbackServer::tls() const
{
    return impl_->options_.tls;
}

std::string LoopbackServer::url(std::string_view path) const
{
    return url("127.0.0.1", path);
}

// The host is only written into the URL; the caller must see to it that the name leads to this
// server. The path is appended as given and has to bring its own slash.
std::string LoopbackServer::url(std::string_view host, std::string_view path) const
{
    return std::string(tls() ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port()) +
           std::string(path);
}

// Wraps the fixed reply in a handler that returns a copy for each request.
void LoopbackServer::on(std::string method, std::string path, Reply reply)
{
    on(std::move(method), std::move(path),
       [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackServer::on(std::string method, std::string path, Handler handler)
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

// Replaces a fault set earlier together with what was left of its count. None clears the count, so
// the number given with it is ignored.
void LoopbackServer::setConnectionFault(ConnectionFault fault, std::size_t connections)
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->connectionFault_ = fault;
    impl_->faultyConnections_ = fault == ConnectionFault::None ? 0 : connections;
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    return impl_->requests_.snapshot();
}

// Works on a snapshot, so the result stays as it is when more requests arrive. Asking before any
// request has come is an error in the test and throws.
RecordedRequest LoopbackServer::lastRequest() const
{
    auto all = requests();
    if (all.empty())
        throw std::logic_error("the loopback server has received no request");
    return all.back();
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return impl_->requests_.waitFor(count, timeout);
}

void LoopbackServer::clearRequests()
{
    impl_->requests_.clear();
}

std::size_t LoopbackServer::connectionCount() const
{
    return impl_->listener_->connectionCount();
}

std::size_t LoopbackServer::openConnections() const
{
    return impl_->open_.load();
}

std::size_t LoopbackServer::mostOpenConnections() const
{
    return impl_->mostOpen_.load();
}

// Includes resumed sessions, so full handshakes are this number minus tlsResumptions().
std::size_t LoopbackServer::tlsHandshakes() const
{
    return impl_->tlsHandshakes_.load();
}

std::size_t LoopbackServer::tlsResumptions() const
{
    return impl_->tlsResumptions_.load();
}

// Ends the listener while the object lives on, so the recorded requests and counters can still be
// read. The destructor calls the same stop again.
void LoopbackServer::stop()
{
    impl_->listener_->stop();
}

} // namespace velquor::testkit
