#pragma once

// The tables and indexes of the current schema, in the order in which the
// opener checks them.

#include <cstddef>
#include <string>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

struct SchemaTable
{
    const char* name;
    const char* create;
};

struct SchemaIndex
{
    const char* name;
    const char* table;
    const char* column;
};

extern const SchemaTable schemaTables[];
extern const std::size_t schemaTableCount;
// The create statement of a current table.
const char* createStatement(const std::string& table);
extern const SchemaIndex schemaIndexes[];
extern const std::size_t schemaIndexCount;

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
