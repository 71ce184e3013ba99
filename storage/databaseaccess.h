#pragma once

// Every database operation of the program, as static members of one class.
// Each group of operations (one per file or table family) lives in its own
// header; this class only gathers them.
#include "storage/configdatabase.h"
#include "storage/databaseframe.h"
#include "storage/eventnumbertable.h"
#include "storage/folderscachedb.h"
#include "storage/statescache.h"
#include "storage/tasktables.h"
#include "storage/versiontable.h"

class databaseaccess : public configdatabase,
                       public tasktables,
                       public eventnumbertable,
                       public versiontable,
                       public folderscachedb,
                       public statescache
{
public:
    databaseaccess() = default;
    ~databaseaccess() = default;
};
