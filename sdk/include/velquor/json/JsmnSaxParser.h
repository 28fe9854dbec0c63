#pragma once

// Event-driven JSON reader over jsmn (non-strict mode, parent links). The
// text is tokenised once and the token tree walked once; every scalar value
// is reported with its dotted key path ("root.data.geo.latitude").

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional/optional.hpp>

namespace velquor
{
namespace jsmn
{

// A scalar as the reader saw it: the decoded text of a quoted string, or the
// raw text of a primitive (number, true, false, null or any other bare word).
struct JsonValue
{
    std::string text;
    bool isString = false;

    // Bare words only, in any letter case: a quoted "null" is not null.
    bool isNull() const;
    bool isTrue() const;
    bool isFalse() const;
};

class ParserBase
{
public:
    ParserBase();
    virtual ~ParserBase();

    ParserBase(const ParserBase&) = delete;
    ParserBase& operator=(const ParserBase&) = delete;

    // The text ends at `length` or at its first NUL byte. False, with no
    // event reported, when it holds no token or cannot be tokenised. Only the
    // first top-level value is walked. Handler exceptions propagate; the
    // parser should not be reused after one.
    bool parse(const char* text, int length);
    bool parse(const std::string& text);

protected:
    virtual void onStartArrayElement() = 0;
    virtual void onEndArrayElement() = 0;
    virtual void onPrimitive(const std::string& text) = 0;
    virtual void onString(const std::string& text) = 0;
    // Offsets of the opening brace and one past the closing brace.
    virtual void onStartObject(int start, int end) = 0;
    virtual void onEndObject() = 0;
    virtual void onStartKey() = 0;
    virtual void onEndKey() = 0;
    virtual void onStartValue() = 0;
    virtual void onEndValue() = 0;
    virtual void onStartArray() = 0;
    virtual void onEndArray() = 0;

private:
    void walk(const char* text, int produced);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps the key path while walking and hands every scalar that is not a key
// to onElement.
class ParserSax : public ParserBase
{
public:
    using Level = std::pair<std::string, int>;

    // withIndex writes array positions into the paths ("root.items[1].name").
    explicit ParserSax(bool withIndex);
    ~ParserSax() override;

    // The path of the current position. With no enclosing object it starts
    // with a dot (".root"); readers that cut "root." off every path rely on it.
    const std::string& key() const;
    // "[i]" when the index option is on and the level stands for an array.
    std::string index(const Level& level) const;

protected:
    void onStartArrayElement() override;
    void onEndArrayElement() override;
    void onPrimitive(const std::string& text) override;
    void onString(const std::string& text) override;
    void onStartObject(int start, int end) override;
    void onEndObject() override;
    void onStartKey() override;
    void onEndKey() override;
    void onStartValue() override;
    void onEndValue() override;
    void onStartArray() override;
    void onEndArray() override;

    virtual void onElement(const std::string& key, const JsonValue& value) = 0;

private:
    void appendLevel(std::string& out, const Level& level) const;
    void reportScalar(const std::string& text, bool isString);

    bool withIndex_;
    Level current_;
    bool inKey_ = false;
    std::vector<Level> levels_;
    // The enclosing levels as key() writes them, with the trailing dot ("."
    // alone at the top), and its size before each level was added.
    std::string prefix_;
    std::vector<std::size_t> prefixSizes_;
    mutable std::string path_;
    // Reused for every element event to spare an allocation per value.
    JsonValue value_;
};

// Conversions of reported texts; they never throw for bad text. Instances
// exist for int, long long, double and unsigned int.
template <class T> boost::optional<T> numericValue(const std::string& text);
template <class T> T numericValue(const std::string& text, T fallback);

// "true"/"false" in any letter case, or exactly "1"/"0"; anything else is empty.
boost::optional<bool> boolValue(const std::string& text);
boost::optional<bool> boolValue(const boost::optional<std::string>& text);

} // namespace jsmn
} // namespace velquor
