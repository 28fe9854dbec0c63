/*
 * Writes JSON to a stream as it is produced, with no document kept in memory. Objects and arrays
 * are scopes: constructing one writes its opening bracket and destroying it the closing one, so
 * nested scopes must end in reverse order of construction. The writer's own root object spans its
 * whole lifetime. All scopes share the indent and a flag for the first entry of a container, which
 * decides whether a comma is due.
 */
#include "velquor/json/JsonWriter.h"

namespace velquor
{
namespace details
{

JsonWriter::JsonWriter(std::ostream& stream, bool compact) : stream_(stream), compact_(compact)
{
    // The root calls straight back into open(), so the stream and the compact flag must be set by
    // then.
    root_.reset(new JsonObject(*this, std::string()));
}

JsonWriter::~JsonWriter()
{
    // The closing brace goes out here, while the members that close() uses are still alive.
    root_.reset();
}

void JsonWriter::startWriting()
{
    if (first_)
    {
        first_ = false;
        return;
    }
    stream_ << ',';
    if (!compact_)
        stream_ << '\n';
}

void JsonWriter::writeIndent()
{
    if (!compact_ && indent_ > 0)
        stream_ << std::string(static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::writeName(const std::string& name)
{
    startWriting();
    writeIndent();
    if (!name.empty())
        stream_ << '"' << name << "\":";
}

void JsonWriter::write(const std::string& name, const char* value)
{
    write(name, std::string(value));
}

void JsonWriter::write(const std::string& name, const std::string& value)
{
    writeName(name);
    // Other control characters and all non-ASCII bytes pass unchanged.
    std::string escaped;
    escaped.reserve(value.size() + 2);
    escaped += '"';
    for (const char c : value)
    {
        switch (c)
        {
        case '\b':
            escaped += "\\b";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '/':
            escaped += "\\/";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            escaped += c;
        }
    }
    escaped += '"';
    stream_.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
}

void JsonWriter::open(const std::string& name, bool alwaysNamed, char bracket)
{
    startWriting();
    writeIndent();
    if (alwaysNamed || !name.empty())
    {
        stream_ << '"' << name << "\":";
        if (!compact_)
        {
            stream_ << '\n';
            writeIndent();
        }
    }
    stream_ << bracket;
    if (!compact_)
        stream_ << '\n';
    indent_ += 2;
    first_ = true;
}

void JsonWriter::close(char bracket) noexcept
{
    // A stream set to throw must not take a destructor down with it; the
    // failure stays in the stream's state.
    try
    {
        indent_ -= 2;
        if (!compact_)
            stream_ << '\n';
        writeIndent();
        stream_ << bracket;
    }
    catch (...)
    {
    }
    // The closed container is itself an entry of its parent, so the next sibling needs a comma:
    // compact output runs {"a":["x"] and then ,"b":"y". Outside the try, this also holds after a
    // failed write.
    first_ = false;
}

JsonWriter::JsonObject::JsonObject(JsonWriter& writer, const std::string& name) : writer_(writer)
{
    writer_.open(name, false, '{');
}

JsonWriter::JsonObject::~JsonObject()
{
    writer_.close('}');
}

JsonWriter::JsonArray::JsonArray(JsonWriter& writer, const std::string& name) : writer_(writer)
{
    writer_.open(name, true, '[');
}

JsonWriter::JsonArray::~JsonArray()
{
    writer_.close(']');
}

} // namespace details
} // namespace velquor
