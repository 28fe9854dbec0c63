/*
 * Splits a read-only value into a handle and its data: Hashtag holds a shared pointer to the
 * abstract Impl, whose three const getters mirror its own, and HashtagImpl is an Impl with the
 * values as members.
 */
#pragma once

// A hashtag from a search reply: immutable once made.

#include <string>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Hashtag
{
public:
    class Impl
    {
    public:
        virtual std::string name() const = 0;
        virtual std::string id() const = 0;
        virtual boost::optional<long long> mediaCount() const = 0;
        virtual ~Impl();
    };

    static boost::shared_ptr<Hashtag> create(const boost::shared_ptr<Impl>& impl);

    explicit Hashtag(const boost::shared_ptr<Impl>& impl);
    virtual ~Hashtag();

    std::string name() const;
    std::string id() const;
    // Empty when the reply did not say.
    boost::optional<long long> mediaCount() const;

private:
    // Copies of a Hashtag share this one object, which offers no setter through which one copy
    // could change another.
    boost::shared_ptr<Impl> impl_;
};

class HashtagImpl : public Hashtag::Impl
{
public:
    HashtagImpl(const std::string& name, const std::string& id, const boost::optional<long long>& mediaCount);

    std::string name() const override;
    std::string id() const override;
    boost::optional<long long> mediaCount() const override;

private:
    std::string name_;
    std::string id_;
    // Keeps a count of 0 distinct from an unknown one, which is boost::none.
    boost::optional<long long> mediaCount_;
};

} // namespace instagramcommunity
} // namespace velquor
