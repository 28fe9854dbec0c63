#pragma once

// One managed Instagram account.

#include <string>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace http
{
class HttpConnectionSettings;
class HttpCookies;
class HttpRequestPerform;
} // namespace http

namespace instagramcommunity
{

class Core;
class User;
struct DatabaseAccountEntry;

class Account
{
public:
    // The account a user adds: the name loses at signs, line feeds, tabs and
    // spaces at both ends; no database id yet.
    static boost::shared_ptr<Account> create(const boost::shared_ptr<Core>& core,
                                             const std::string& userName);
    // An account restored from its stored row; throws std::runtime_error
    // "unexpected" when the row's connection settings give none.
    static boost::shared_ptr<Account> create(const boost::shared_ptr<Core>& core,
                                             const DatabaseAccountEntry& row);
    // A bare account with no login of its own, for the engine's own records.
    static boost::shared_ptr<Account> create(const boost::optional<boost::uuids::uuid>& identifier);
    static boost::shared_ptr<Account> create(const boost::optional<boost::uuids::uuid>& identifier,
                                             const std::string& userName);

    explicit Account(const boost::optional<boost::uuids::uuid>& identifier,
                     const std::string& userName = std::string());
    virtual ~Account();

    // The database identity; absent while the account has not been stored.
    virtual boost::optional<boost::uuids::uuid> identifier() const;

    // The Instagram user name the account logs in with.
    virtual std::string userName() const;
    // The session's cookies; empty before a login.
    virtual http::HttpCookies cookies() const;
    // The account's own user record; empty before a login.
    virtual boost::shared_ptr<User> user() const;
    // The performer for the account's requests; empty when the account has
    // none of its own and the engine's is used.
    virtual boost::shared_ptr<http::HttpRequestPerform> httpRequest();
    // The account's own connection settings (its proxy); null for an account
    // without a network of its own.
    virtual boost::shared_ptr<http::HttpConnectionSettings> connectionSettings();
    // Logged in; never for an account without a login of its own.
    virtual bool authorized() const;

private:
    boost::optional<boost::uuids::uuid> identifier_;
    std::string userName_;
};

} // namespace instagramcommunity
} // namespace velquor
