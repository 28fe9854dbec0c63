#pragma once

#include <string>

#include <boost/optional/optional.hpp>

namespace velquor
{

// The addresses of the consecutive pieces of one file in a segmented
// download. Callers use at()/size(); implementations override the Impl pair.
class UrlSegments
{
public:
    virtual ~UrlSegments() = default;

    std::string at(unsigned int index) const { return atImpl(index); }
    // Empty as long as the number of pieces is not known yet.
    boost::optional<unsigned int> size() const { return sizeImpl(); }

private:
    virtual std::string atImpl(unsigned int index) const = 0;
    virtual boost::optional<unsigned int> sizeImpl() const = 0;
};

} // namespace velquor
