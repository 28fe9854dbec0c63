#pragma once

// Writes JSON straight into a stream while the caller walks its own data.
// Nothing is buffered or validated: names are written as given, and scopes
// must close in the reverse order of opening. The text is complete once the
// writer is destroyed.

#include <locale>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

namespace velquor
{
namespace details
{

class JsonWriter
{
public:
    class JsonObject
    {
    public:
        JsonObject(JsonWriter& writer, const std::string& name);
        ~JsonObject();
        JsonObject(const JsonObject&) = delete;
        JsonObject& operator=(const JsonObject&) = delete;

    private:
        JsonWriter& writer_;
    };

    class JsonArray
    {
    public:
        // The name part is written even when the name is empty.
        JsonArray(JsonWriter& writer, const std::string& name);
        ~JsonArray();
        JsonArray(const JsonArray&) = delete;
        JsonArray& operator=(const JsonArray&) = delete;

    private:
        JsonWriter& writer_;
    };

    // The stream is borrowed and must outlive the writer. The root object is
    // opened at once.
    JsonWriter(std::ostream& stream, bool compact);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // An empty name writes the bare value (an array element).
    void write(const std::string& name, const std::string& value);
    void write(const std::string& name, const char* value);

    // Numbers, unquoted, in the stream's formatting but always with the
    // classic locale's digits and decimal point.
    template <class T> void write(const std::string& name, const T& value)
    {
        static_assert(std::is_arithmetic<T>::value, "JsonWriter writes numbers and strings");
        writeName(name);
        using Widened = typename std::conditional<std::is_same<T, float>::value, double, T>::type;
        const std::locale classic = std::locale::classic();
        if (stream_.getloc() == classic)
        {
            stream_ << static_cast<Widened>(value);
            return;
        }
        const std::locale previous = stream_.imbue(classic);
        stream_ << static_cast<Widened>(value);
        stream_.imbue(previous);
    }

    void startWriting();
    void writeIndent();

private:
    void writeName(const std::string& name);
    void open(const std::string& name, bool alwaysNamed, char bracket);
    void close(char bracket) noexcept;

    std::ostream& stream_;
    bool compact_;
    std::unique_ptr<JsonObject> root_;
    bool first_ = true;
    int indent_ = 0;
};

} // namespace details
} // namespace velquor
