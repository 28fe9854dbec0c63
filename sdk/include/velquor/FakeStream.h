#pragma once

// Process-wide output streams that discard everything written to them.

#include <ostream>
#include <streambuf>

namespace velquor
{
namespace detail
{

// Keeps no buffer and no position, so writes from several threads at once
// share no mutable state.
template <class Char> class null_streambuf : public std::basic_streambuf<Char>
{
protected:
    using int_type = typename std::basic_streambuf<Char>::int_type;
    using traits_type = typename std::basic_streambuf<Char>::traits_type;

    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const Char*, std::streamsize n) override { return n; }
};

// The buffer is a base placed before the stream so that it exists before the
// stream is handed a pointer to it.
template <class Char> struct null_streambuf_holder
{
    null_streambuf<Char> nullBuffer;
};

} // namespace detail

template <class Char>
class basic_fake_stream : private detail::null_streambuf_holder<Char>, public std::basic_ostream<Char>
{
public:
    basic_fake_stream() : std::basic_ostream<Char>(&this->nullBuffer) {}
    basic_fake_stream(const basic_fake_stream&) = delete;
    basic_fake_stream& operator=(const basic_fake_stream&) = delete;
};

extern basic_fake_stream<char> fake_stream;
extern basic_fake_stream<wchar_t> wfake_stream;

} // namespace velquor
