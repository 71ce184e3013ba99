#pragma once

#include <unordered_map>

class FolderInfoCustom;
class FileInfoCustom;

// Id maps over one tree, built on first use and dropped whenever the tree
// changes. A lookup answers the node a depth-first search by id would
// answer first (foldersmanip's order), so duplicate ids such as the 0 of
// local nodes the platform does not know resolve the same way.
class tree_index
{
public:
    FolderInfoCustom* folder(FolderInfoCustom* root, long long id);
    FileInfoCustom* file(FolderInfoCustom* root, long long id);
    void invalidate() { built_ = false; }

private:
    void build(FolderInfoCustom* root);

    bool built_ = false;
    std::unordered_map<long long, FolderInfoCustom*> folders_;
    std::unordered_map<long long, FileInfoCustom*> files_;
};
