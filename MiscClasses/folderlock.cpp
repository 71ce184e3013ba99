/*
 * Keeps the path it is given and answers true to both requests.
 */
#include "MiscClasses/folderlock.h"

folderlock::folderlock(const std::string& path) : path_(path) {}

folderlock::~folderlock()
{
    if (locked_)
        unlock();
}

bool folderlock::lock()
{
    return true;
}

bool folderlock::unlock()
{
    return true;
}
