#pragma once

#include "MiscClasses/fileaccess.h"

#include <cstddef>

// Reads until `want` bytes are in or the file ends; a short read never
// leaves a partial block behind. False on a read error; `got` < `want`
// means the end of the file was reached.
inline bool read_full(fileaccess& file, unsigned char* buffer, std::size_t want, std::size_t& got)
{
    got = 0;
    while (got < want) {
        std::size_t n = 0;
        if (!file.read(buffer + got, want - got, &n)) {
            if (file.eof())
                return true;
            return false;
        }
        got += n;
    }
    return true;
}
