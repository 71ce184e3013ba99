#pragma once

#include <unordered_map>

class FolderInfoCustom;
class FileInfoCustom;

// Id maps over one tree, dropped whenever the tree changes. A lookup answers
// the node a depth-first search by id would answer first (foldersmanip's
// order), so duplicate ids such as the 0 of local nodes the platform does not
// know resolve the same way. Building the maps costs about as much as a
// hundred searches, so after a change the first lookups search the tree and
// the maps are rebuilt only once that many lookups came without a change.
class tree_index
{
public:
    static constexpr int searches_before_build = 100;

    FolderInfoCustom* folder(FolderInfoCustom* root, long long id);
    FileInfoCustom* file(FolderInfoCustom* root, long long id);
    void invalidate()
    {
        built_ = false;
        searches_ = 0;
    }
    bool built() const { return built_; }

private:
    // True when the maps are (now) built; false: search the tree this time.
    bool ready(FolderInfoCustom* root);
    void build(FolderInfoCustom* root);

    bool built_ = false;
    int searches_ = 0;
    std::unordered_map<long long, FolderInfoCustom*> folders_;
    std::unordered_map<long long, FileInfoCustom*> files_;
};
