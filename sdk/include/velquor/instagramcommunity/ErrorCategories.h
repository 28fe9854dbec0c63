#pragma once

// The engine's own error categories. Their names are stored with scheduled
// posts (last internal error), so they must never change.

#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace detail
{

class GeneralErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class InstagramErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class MakePostErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class PostTextErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class PostImageErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

} // namespace detail

// One instance each for the whole process.
const boost::system::error_category& getGeneralErrorCategory();
const boost::system::error_category& getInstagramErrorCategory();
const boost::system::error_category& getMakePostErrorCategory();
const boost::system::error_category& getPostTextErrorCategory();
const boost::system::error_category& getPostImageErrorCategory();

} // namespace instagramcommunity
} // namespace velquor
