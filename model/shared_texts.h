#pragma once

#include <cstddef>

class FolderInfoCustom;

// Each file of `local` whose remote twin (same platform id, in the twin of
// its own folder) holds the same guid takes the twin's text, so the two
// trees keep one copy of it (QString shares it until either side changes).
// Files without a platform id are left alone. The number of files now
// sharing.
std::size_t share_file_guids(FolderInfoCustom* local, const FolderInfoCustom* remote);
