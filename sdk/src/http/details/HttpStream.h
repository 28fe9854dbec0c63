/*
 * Supplies the transport steps that HttpBase declares, with no layer between the exchange and TCP.
 * Opening, adopting and releasing are private here and so are reached through HttpBase.
 */
#pragma once

// The stream for "http" URLs: the exchange over a plain TCP socket.

#include <memory>
#include <string>

#include "HttpBase.h"

namespace velquor
{
namespace http
{
namespace detail
{

class HttpStream : public HttpBase
{
public:
    HttpStream(boost::asio::io_context& io, const RequestOptions& options);
    ~HttpStream() override;

    void asyncReadSome(void* data, std::size_t size, ReadHandler handler) override;
    void asyncClose(CompletionHandler handler) override;
    bool isOpen() const override;

    struct Impl;

private:
    void openConnection(const std::string& host, const std::string& port, const std::string& target,
                        bool reused, CompletionHandler handler) override;
    void adopt(IdleConnection& idle) override;
    std::unique_ptr<IdleConnection> release() override;
    void discard() override;
    void closeNow(boost::system::error_code& error) override;

    // Impl is incomplete in this header, so the destructor has to be defined where Impl is
    // complete.
    std::unique_ptr<Impl> impl_;
};

} // namespace detail
} // namespace http
} // namespace velquor
