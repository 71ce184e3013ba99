#pragma once

#include <string>

// One access-control entry as the program describes it.
class aclentry
{
public:
    // Right bits.
    static constexpr unsigned int read_data = 0x01;    // read data, list a folder
    static constexpr unsigned int write_data = 0x02;   // write data, add a file
    static constexpr unsigned int delete_item = 0x04;  // delete the item
    static constexpr unsigned int delete_child = 0x08; // delete a child
    static constexpr unsigned int append_data = 0x10;  // append data, add a sub-folder

    aclentry(int owner_kind, std::string owner, int deny, unsigned int rights)
        : owner_kind(owner_kind), owner(std::move(owner)), deny(deny), rights(rights)
    {
    }

    // The entry that keeps a folder read-only: a deny of the group "everyone"
    // for write data, delete and delete child (adding a sub-folder stays
    // allowed).
    static aclentry folder_write_protection()
    {
        return aclentry(1, "everyone", 1, write_data | delete_item | delete_child);
    }

    int owner_kind; // 0 a user, any other value a group
    std::string owner;
    int deny; // 0 allow, any other value deny
    unsigned int rights;
};
