#pragma once

#include "app/maintenance/remoteroutine.h"
#include "model/FileInfoCustom.h"

#include <memory>
#include <string>
#include <vector>

// "dltoroot": finds the files at the top of a platform folder whose content
// (MD5) also exists deeper in the same folder, and with "fix" deletes those
// top-level copies (with all their versions, not to the trash).
class dltorootdeleter : public remoteroutine
{
public:
    dltorootdeleter();
    ~dltorootdeleter() override;

    // The first file of the subtree, depth first, whose hash is `hash`; the
    // name plays no part.
    static FileInfoCustom* get_first_file_with(const std::string& name, const file_hash& hash,
                                               FolderInfoCustom* folder);

protected:
    void analyse_tree(FolderInfoCustom* tree, bool fix) override;

private:
    // The listed folder's own files, taken out of the tree.
    std::vector<std::unique_ptr<FileInfoCustom>> top_level;
};
