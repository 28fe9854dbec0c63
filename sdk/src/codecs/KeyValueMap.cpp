/*
 * Stores string pairs in a sorted map hidden behind a pointer, with iterators that hide their
 * position the same way. Numbers go in as text and are converted back by the typed getters. For
 * JSON, a parser callback feeds each reported path and value into set, and writing walks the map
 * through its const iterators.
 */
#include "velquor/KeyValueMap.h"

#include "velquor/json/JsmpParseJsonResponse.h"
#include "velquor/json/JsonWriter.h"

#include <map>
#include <new>
#include <sstream>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

namespace velquor
{

using Entries = std::map<std::string, std::string>;

// Keys are unique and sorted, so iteration and the calls to the JSON writer follow key order.
struct KeyValueMap::Impl
{
    Entries entries;
};

// As a std::map iterator, the position survives changes to other entries. It dies with its own
// entry, or when the map is assigned to, which replaces the whole Impl.
struct KeyValueMap::iterator::Impl
{
    Entries::iterator position;
};

struct KeyValueMap::const_iterator::Impl
{
    Entries::const_iterator position;
};

// A default iterator belongs to no map; assign to it before comparing, advancing or reading it.
KeyValueMap::iterator::iterator() : impl_(new Impl) {}
KeyValueMap::iterator::iterator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A copy gets an Impl of its own, so advancing one iterator leaves the other where it was.
KeyValueMap::iterator::iterator(const iterator& other) : impl_(new Impl(*other.impl_)) {}
KeyValueMap::iterator::~iterator() = default;

KeyValueMap::iterator& KeyValueMap::iterator::operator=(const iterator& other)
{
    impl_->position = other.impl_->position;
    return *this;
}

// Gives the map's own entry, so writing to its second part changes the map. The iterator must not
// be at the end.
KeyValueMap::value_type& KeyValueMap::iterator::operator*() const
{
    return *impl_->position;
}

KeyValueMap::value_type* KeyValueMap::iterator::operator->() const
{
    return &*impl_->position;
}

KeyValueMap::iterator& KeyValueMap::iterator::operator++()
{
    ++impl_->position;
    return *this;
}

// Both iterators must come from the same map, as std::map requires.
bool KeyValueMap::iterator::operator==(const iterator& other) const
{
    return impl_->position == other.impl_->position;
}

bool KeyValueMap::iterator::operator!=(const iterator& other) const
{
    return !(*this == other);
}

KeyValueMap::const_iterator::const_iterator() : impl_(new Impl) {}
KeyValueMap::const_iterator::const_iterator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyValueMap::const_iterator::const_iterator(const const_iterator& other) : impl_(new Impl(*other.impl_)) {}
KeyValueMap::const_iterator::~const_iterator() = default;

KeyValueMap::const_iterator& KeyValueMap::const_iterator::operator=(const const_iterator& other)
{
    impl_->position = other.impl_->position;
    return *this;
}

const KeyValueMap::value_type& KeyValueMap::const_iterator::operator*() const
{
    return *impl_->position;
}

const KeyValueMap::value_type* KeyValueMap::const_iterator::operator->() const
{
    return &*impl_->position;
}

KeyValueMap::const_iterator& KeyValueMap::const_iterator::operator++()
{
    ++impl_->position;
    return *this;
}

bool KeyValueMap::const_iterator::operator==(const const_iterator& other) const
{
    return impl_->position == other.impl_->position;
}

bool KeyValueMap::const_iterator::operator!=(const const_iterator& other) const
{
    return !(*this == other);
}

KeyValueMap::KeyValueMap() : impl_(new Impl) {}

KeyValueMap::KeyValueMap(const KeyValueMap& other) : impl_(new Impl(*other.impl_)) {}

// The source keeps an empty map, so that a moved-from map stays usable; only
// when even that small allocation fails is it left without one.
KeyValueMap::KeyValueMap(KeyValueMap&& other) noexcept : impl_(std::move(other.impl_))
{
    // The constructor is noexcept, so a throwing new would end the program here.
    other.impl_.reset(new (std::nothrow) Impl);
}

KeyValueMap& KeyValueMap::operator=(const KeyValueMap& other)
{
    // The copy is complete before reset frees the old entries, so a failed allocation leaves this
    // map unchanged.
    if (this != &other)
        impl_.reset(new Impl(*other.impl_));
    return *this;
}

KeyValueMap::~KeyValueMap() = default;

// Exchanges only the pointers, so no entry is copied and iterators follow their entries into the
// other map.
void KeyValueMap::swap(KeyValueMap& other) noexcept
{
    impl_.swap(other.impl_);
}

bool KeyValueMap::empty() const
{
    return impl_->entries.empty();
}

// Each call to begin or end allocates an iterator Impl; a range-based for calls each of them once.
KeyValueMap::iterator KeyValueMap::begin()
{
    return iterator(std::unique_ptr<iterator::Impl>(new iterator::Impl{impl_->entries.begin()}));
}

KeyValueMap::iterator KeyValueMap::end()
{
    return iterator(std::unique_ptr<iterator::Impl>(new iterator::Impl{impl_->entries.end()}));
}

KeyValueMap::const_iterator KeyValueMap::begin() const
{
    return const_iterator(
        std::unique_ptr<const_iterator::Impl>(new const_iterator::Impl{impl_->entries.cbegin()}));
}

KeyValueMap::const_iterator KeyValueMap::end() const
{
    return const_iterator(
        std::unique_ptr<const_iterator::Impl>(new const_iterator::Impl{impl_->entries.cend()}));
}

bool KeyValueMap::exist(const std::string& key) const
{
    return impl_->entries.count(key) != 0;
}

// A missing key and an empty value look the same here; exist and getOptional tell them apart.
std::string KeyValueMap::get(const std::string& key) const
{
    return getValueOr(key, std::string());
}

boost::optional<std::string> KeyValueMap::getOptional(const std::string& key) const
{
    const auto it = impl_->entries.find(key);
    if (it == impl_->entries.end())
        return boost::none;
    return it->second;
}

// The fallback stands in for a missing key only; a stored empty string is returned as it is.
std::string KeyValueMap::getValueOr(const std::string& key, const std::string& fallback) const
{
    const auto it = impl_->entries.find(key);
    return it == impl_->entries.end() ? fallback : it->second;
}

// Here an empty value counts as missing and gives the fallback. Text that is not a whole int, such
// as "12x", makes lexical_cast throw boost::bad_lexical_cast.
int KeyValueMap::getValueOr(const std::string& key, int fallback) const
{
    const std::string text = get(key);
    if (text.empty())
        return fallback;
    return boost::lexical_cast<int>(text);
}

// None means that the key is missing. A value that is present but does not convert, the empty
// string included, throws.
template <> boost::optional<long long> KeyValueMap::getOptional<long long>(const std::string& key) const
{
    const auto text = getOptional(key);
    if (!text)
        return boost::none;
    return boost::lexical_cast<long long>(*text);
}

// Overwrites an existing value and returns the map, so calls can be chained.
KeyValueMap& KeyValueMap::set(const std::string& key, const std::string& value)
{
    impl_->entries[key] = value;
    return *this;
}

// Stored as decimal text: after setting 7, get returns "7" and the int getter returns 7.
KeyValueMap& KeyValueMap::set(const std::string& key, int value)
{
    return set(key, boost::lexical_cast<std::string>(value));
}

KeyValueMap& KeyValueMap::set(const std::string& key, long value)
{
    return set(key, boost::lexical_cast<std::string>(value));
}

void KeyValueMap::erase(const std::string& key)
{
    impl_->entries.erase(key);
}

// On a shared key the other map's value wins; keys found only in this map stay.
void KeyValueMap::applyFrom(const KeyValueMap& other)
{
    for (const auto& entry : other.impl_->entries)
        set(entry.first, entry.second);
}

// "TRUE", "1" and "-3" count as true; "0", "yes", an empty value and a missing key count as false.
bool KeyValueMap::paramIsTrue(const std::string& key) const
{
    const auto text = getOptional(key);
    if (!text)
        return false;
    // The classic locale keeps the result independent of the global one.
    if (boost::algorithm::iequals(*text, "true", std::locale::classic()))
        return true;
    int number = 0;
    // The try form reports text that is no number by returning false instead of throwing.
    return boost::conversion::try_lexical_convert(*text, number) && number != 0;
}

KeyValueMap jsonToKeyValue(const std::string& json)
{
    // The path "root.a.b" is stored as "a.b"; a path without this prefix keeps its full name.
    static const std::string prefix = "root.";
    KeyValueMap map;
    // Only the text is kept, so the number 1 and the string "1" end up alike. When a path is
    // reported twice, the later value wins.
    jsmn::ParseJsonResponse parser(
        [&map](const std::string& path, const jsmn::JsonValue& value)
        {
            if (path.compare(0, prefix.size(), prefix) == 0)
                map.set(path.substr(prefix.size()), value.text);
            else
                map.set(path, value.text);
        },
        jsmn::ObjectHandler());
    parser.parse(json);
    return map;
}

std::string keyValueToJson(const KeyValueMap& map)
{
    std::ostringstream out;
    {
        // The inner block destroys the writer before out.str() is read, so anything it writes at
        // its end is included.
        details::JsonWriter writer(out, true);
        for (const auto& entry : map)
            writer.write(entry.first, entry.second);
    }
    return out.str();
}

} // namespace velquor
