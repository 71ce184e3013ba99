/*
 * Maps each watcher type to its stored name; a value outside the enumeration gives an empty
 * string.
 */
#include "MiscClasses/syncjob.h"

const char* filewatchertype_name(filewatchertype::filewatchertype type)
{
    switch (type) {
    case filewatchertype::Automatic:
        return "Automatic";
    case filewatchertype::Poller:
        return "Poller";
    case filewatchertype::Native:
        return "Native";
    }
    return "";
}
