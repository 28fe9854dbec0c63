/*
 * Steps a prepared statement and copies column values out of its current row, keeping references
 * to the statement and connection it reads from.
 */
#include <velquor/sqlite/DataReader.h>

#include <velquor/sqlite/Statement.h>

namespace velquor
{
namespace sqlite
{

DataReader::DataReader(const StatementPtr& statement, sqlite3_stmt* stmt, const ConnectionPtr& owner)
    : api_(SQLiteAPI::instance()), statement_(statement), stmt_(stmt), owner_(owner), eof_(true)
{
}

DataReader::~DataReader() = default;

int DataReader::count() const
{
    return api_.column_count(stmt_);
}

void DataReader::next(const LockType& lock)
{
    // A failed step leaves no row current.
    eof_ = true;
    // A step that returns a row means not at the end; a finished statement sets eof_.
    eof_ = !api_.step(stmt_);
}

void DataReader::get(const LockType& lock, int column, std::string& value)
{
    const char* text = nullptr;
    int size = 0;
    // The byte count keeps embedded NULs. An SQL NULL gives a null pointer and so reads as an
    // empty string.
    api_.get(stmt_, column, text, &size);
    if (text)
        value.assign(text, static_cast<std::size_t>(size));
    else
        value.clear();
}

void DataReader::checkColumns(int needed) const
{
    if (count() < needed)
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: too many fields expected"));
}

void DataReader::failObjectSize()
{
    BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: invalid object size"));
}

} // namespace sqlite
} // namespace velquor
