#pragma once

// An Instagram media as the engine knows it.

#include <string>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;

class Photo
{
public:
    // A media known only by its short code.
    static boost::shared_ptr<Photo> create(const boost::shared_ptr<Core>& core,
                                           const boost::shared_ptr<Account>& account,
                                           const std::string& code);
    // A media known by its short code and its media id.
    static boost::shared_ptr<Photo> create(const boost::shared_ptr<Core>& core,
                                           const boost::shared_ptr<Account>& account, const std::string& code,
                                           const std::string& id);

    Photo(const std::string& code, const std::string& id);
    virtual ~Photo();

    // The Instagram media id; empty while only the code is known.
    std::string id() const;
    std::string code() const;

private:
    std::string code_;
    std::string id_;
};

} // namespace instagramcommunity
} // namespace velquor
