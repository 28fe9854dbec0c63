// Command-line driver for migrate_vs_sqlite3.sh: opens (and so upgrades) the
// engine database at the given path, as the engine does at its first start
// after an update.
//   migrate_open <context.db>

#include <exception>
#include <iostream>

#include "velquor/instagramcommunity/db/Database.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: migrate_open <context.db>\n";
        return 2;
    }
    try
    {
        velquor::instagramcommunity::Database database(argv[1]);
    }
    catch (const std::exception& e)
    {
        std::cerr << "migrate_open: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
