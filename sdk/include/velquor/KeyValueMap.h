#pragma once

// The engine's string-to-string map, ordered by key (byte order), with typed
// getters and a flat JSON form.

#include <memory>
#include <string>
#include <utility>

#include <boost/optional/optional.hpp>

namespace velquor
{

class KeyValueMap
{
public:
    using value_type = std::pair<const std::string, std::string>;

    class iterator
    {
    public:
        iterator();
        iterator(const iterator& other);
        iterator& operator=(const iterator& other);
        ~iterator();

        value_type& operator*() const;
        value_type* operator->() const;
        iterator& operator++();
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;

    private:
        friend class KeyValueMap;
        struct Impl;
        explicit iterator(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };

    class const_iterator
    {
    public:
        const_iterator();
        const_iterator(const const_iterator& other);
        const_iterator& operator=(const const_iterator& other);
        ~const_iterator();

        const value_type& operator*() const;
        const value_type* operator->() const;
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const;
        bool operator!=(const const_iterator& other) const;

    private:
        friend class KeyValueMap;
        struct Impl;
        explicit const_iterator(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };

    KeyValueMap();
    KeyValueMap(const KeyValueMap& other);
    // The source is left empty.
    KeyValueMap(KeyValueMap&& other) noexcept;
    // Builds the whole copy first, so a failed copy leaves this map unchanged.
    KeyValueMap& operator=(const KeyValueMap& other);
    ~KeyValueMap();

    void swap(KeyValueMap& other) noexcept;

    bool empty() const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    bool exist(const std::string& key) const;
    // The empty string when the key is missing.
    std::string get(const std::string& key) const;
    boost::optional<std::string> getOptional(const std::string& key) const;
    std::string getValueOr(const std::string& key, const std::string& fallback) const;
    // Missing key or empty value: the fallback; any other text that is not an
    // int throws boost::bad_lexical_cast.
    int getValueOr(const std::string& key, int fallback) const;
    // Typed form, for long long only: empty for a missing key; a present value
    // that is not a number (the empty text too) throws boost::bad_lexical_cast.
    template <class T> boost::optional<T> getOptional(const std::string& key) const;

    KeyValueMap& set(const std::string& key, const std::string& value);
    KeyValueMap& set(const std::string& key, int value);
    KeyValueMap& set(const std::string& key, long value);
    void erase(const std::string& key);
    // Entries of `other` overwrite; entries only in this map stay.
    void applyFrom(const KeyValueMap& other);

    // "true" in any letter case, or a value that reads as a non-zero int.
    bool paramIsTrue(const std::string& key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <> boost::optional<long long> KeyValueMap::getOptional<long long>(const std::string& key) const;

// Nested objects give dotted keys ("a.b"); every element of an array lands on
// the array's key, so the last one wins. Text that does not parse gives an
// empty map.
KeyValueMap jsonToKeyValue(const std::string& json);
// A compact JSON object whose values are all strings.
std::string keyValueToJson(const KeyValueMap& map);

} // namespace velquor
