// The JSON event reader on arbitrary bytes: no event unless the text parses,
// object ranges that lie in the text and start and end with braces, and for
// every text that nlohmann-json accepts as strict JSON the same scalars with
// the same paths and decoded strings.

#include "velquor/json/JsmpParseJsonResponse.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace
{

struct Element
{
    std::string path;
    std::string text;
    bool isString;
    bool integer; // nlohmann hands integers over as values, not as their text
};

// Paths straight from the definition: "root" and the member names on the
// way down, joined by dots; with no object on the way, a leading dot.
class ExpectedPaths : public nlohmann::json_sax<nlohmann::json>
{
public:
    std::vector<Element> elements;
    bool emptyKey = false;

    bool null() override { return scalar("null", false); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false", false); }
    bool number_integer(number_integer_t v) override { return scalar(std::to_string(v), false, true); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v), false, true); }
    bool number_float(number_float_t, const string_t& s) override { return scalar(s, false); }
    bool string(string_t& v) override { return scalar(v, true); }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        bases_.push_back(segments_.size());
        ++objects_;
        return true;
    }
    bool key(string_t& k) override
    {
        emptyKey = emptyKey || k.empty();
        segments_.resize(bases_.back());
        segments_.push_back(k);
        return true;
    }
    bool end_object() override
    {
        segments_.resize(bases_.back());
        bases_.pop_back();
        --objects_;
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    bool scalar(const std::string& text, bool isString, bool integer = false)
    {
        std::string path = objects_ > 0 ? "" : ".";
        for (std::size_t i = 0; i < segments_.size(); ++i)
            path += (i ? "." : "") + segments_[i];
        elements.push_back(Element{path, text, isString, integer});
        return true;
    }

    std::vector<std::string> segments_{"root"};
    std::vector<std::size_t> bases_;
    int objects_ = 0;
};

bool sameInteger(const std::string& raw, const std::string& decimal)
{
    if (raw == decimal)
        return true;
    return raw == "-0" && decimal == "0";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Element> got;
    bool sawEvent = false;
    velquor::jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const velquor::jsmn::JsonValue& value)
        {
            sawEvent = true;
            got.push_back(Element{path, value.text, value.isString, false});
        },
        [&](const std::string&, int start, int end)
        {
            sawEvent = true;
            if (start < 0 || end <= start || static_cast<std::size_t>(end) > size || text[start] != '{' ||
                text[end - 1] != '}')
                std::abort();
        });
    const bool parsed = parser.parse(text);
    if (!parsed && sawEvent)
        std::abort();

    ExpectedPaths expected;
    if (!nlohmann::json::sax_parse(text, &expected, nlohmann::json::input_format_t::json, true) ||
        expected.emptyKey)
        return 0;
    if (!parsed || got.size() != expected.elements.size())
        std::abort();
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        const Element& a = got[i];
        const Element& b = expected.elements[i];
        const bool textMatches = b.integer ? sameInteger(a.text, b.text) : a.text == b.text;
        if (a.path != b.path || a.isString != b.isString || !textMatches)
            std::abort();
    }
    return 0;
}
