#pragma once

#include "api/apifunctions.h"

#include <QList>
#include <utility>

// Loads one folder down to a wanted depth, breadth-first, in slices no deeper
// than the platform's forced depth. A listing without a usable answer is sent
// again with fewer levels (unlimited, then 4, 3, 2, 1).
class ApiFolderMapper
{
public:
    struct MissingFolder
    {
        long long id = 0;
        int depth = -1;                          // still wanted below it: -1 everything
        FolderInfoCustom* placeholder = nullptr; // node in the tree that the listing replaces
    };

    explicit ApiFolderMapper(const apifunctions& api);
    ApiFolderMapper(const ApiFolderMapper&) = delete;
    ApiFolderMapper& operator=(const ApiFolderMapper&) = delete;
    ~ApiFolderMapper();

    // The folder's tree (owned by the caller) and the outcome of its own listing.
    std::pair<FolderInfoCustom*, ApiResponse> load(long long id, int depth, apifunctions::FolderMode mode);

    void requestFolder(MissingFolder& entry);
    static void decreaseDepth(int& depth);
    void registerFolder(MissingFolder& entry, FolderInfoCustom* tree);
    void mapFolders(FolderInfoCustom* folder, int delivered, int wanted);

private:
    const apifunctions& api;
    int forced_depth = -1;
    long long requested_id = 0;
    QList<MissingFolder> queue;
    std::pair<FolderInfoCustom*, ApiResponse> result{nullptr, ApiResponse::OtherError};
    apifunctions::FolderMode mode = apifunctions::Minimal;
    bool unlisted_below = false; // a queued folder had no usable answer
};
