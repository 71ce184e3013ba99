/*
 * Accepts the look only when a file was placed and the look found a regular file.
 */
#include "model/placed_file.h"

#include <sys/stat.h>

bool placed_file::plain_file() const
{
    return !base.empty() && look.looked && look.present && S_ISREG(look.mode);
}
