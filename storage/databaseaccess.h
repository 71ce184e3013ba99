#pragma once

// Every database operation of the program, as static members of one class.
// Each group of operations lives in its own header and derives from the
// statement frame; further groups join the base list below.
#include "storage/configdatabase.h"
#include "storage/databaseframe.h"
#include "storage/eventnumbertable.h"
#include "storage/tasktables.h"
#include "storage/versiontable.h"

class databaseaccess : public configdatabase, public tasktables, public eventnumbertable, public versiontable
{
public:
    databaseaccess() = default;
    ~databaseaccess() = default;
};
