#pragma once

// "app.db": the caption, emoji and location storages on one connection, and
// the file's schema version.

#include <string>

#include <boost/shared_ptr.hpp>

#include <TandrelBase/Model/ApplicationDatabase.h>

namespace Model
{

class CaptionStorage;

class ApplicationDatabase : public TandrelBase::Model::ApplicationDatabase
{
public:
    // Opens or creates the file (UTF-8 path) and brings its schema to this
    // build's version; throws the SQLite layer's error when the file cannot
    // be opened or its version cannot be read or written.
    static boost::shared_ptr<ApplicationDatabase> create(const std::string& path);

    virtual boost::shared_ptr<CaptionStorage> captionStorage() const = 0;

protected:
    using TandrelBase::Model::ApplicationDatabase::ApplicationDatabase;
};

} // namespace Model
