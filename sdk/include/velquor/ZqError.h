#pragma once

// The SDK's exception family. Every kind is both a std::exception (what())
// and a boost::exception, so throw sites can attach the failing function and
// the file concerned, and the error can travel between threads through
// boost::exception_ptr.
//
//   BOOST_THROW_EXCEPTION(velquor::errors::invalid_operation()
//                         << boost::errinfo_api_function("zq_fopen")
//                         << boost::errinfo_file_name(path));

#include <exception>
#include <string>

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/exception/exception.hpp>
#include <boost/throw_exception.hpp>

namespace velquor
{
namespace errors
{

class zq_error : public virtual boost::exception, public virtual std::exception
{
public:
    zq_error();
    explicit zq_error(std::string message);
    ~zq_error() noexcept override;

    const char* what() const noexcept override;

private:
    std::string message_;
};

// zq_error is a virtual base, so the most derived class (for a thrown error,
// Boost's wrapper) default-constructs it and any message passed down the
// constructor chain is lost. Each kind therefore answers what() itself.

class error : public virtual zq_error
{
public:
    error();
    ~error() noexcept override;
    const char* what() const noexcept override;
};

class invalid_operation : public virtual zq_error
{
public:
    invalid_operation();
    ~invalid_operation() noexcept override;
    const char* what() const noexcept override;
};

class unexpected : public virtual zq_error
{
public:
    unexpected();
    ~unexpected() noexcept override;
    const char* what() const noexcept override;
};

} // namespace errors
} // namespace velquor
