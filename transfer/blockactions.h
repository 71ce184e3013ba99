#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One step of the description of a new file in terms of an old one. In a copy
// `position` is an offset in the local file and `index` a block number of the
// platform's file.
class blockactionbase
{
public:
    enum kind : int
    {
        ADD = 0,
        COPY_MASTER = 1,
        COPY_SUB = 2
    };

    blockactionbase() = default;
    virtual ~blockactionbase() = default;
    virtual int get_type() const = 0;

protected:
    blockactionbase(const blockactionbase&) = default;
    blockactionbase& operator=(const blockactionbase&) = default;
};

// `length` bytes at `position` of the new version travel as data.
class baaddblock : public blockactionbase
{
public:
    baaddblock(std::uint64_t position, std::uint32_t length, const std::string& md5)
        : position(position), length(length), md5(md5)
    {
    }
    int get_type() const override { return ADD; }

    std::uint64_t position;
    std::uint32_t length;
    std::string md5; // expected digest when known (downloads), empty in uploads
};

class bacopymasterblock : public blockactionbase
{
public:
    bacopymasterblock(std::uint64_t position, std::uint32_t index) : position(position), index(index) {}
    int get_type() const override { return COPY_MASTER; }

    std::uint64_t position;
    std::uint32_t index;
};

class bacopysubblock : public blockactionbase
{
public:
    bacopysubblock(std::uint64_t position, std::uint32_t index) : position(position), index(index) {}
    int get_type() const override { return COPY_SUB; }

    std::uint64_t position;
    std::uint32_t index;
};

typedef std::vector<blockactionbase*> blockactionlist;

class actionsorter
{
public:
    // Copies (by local position, whatever their kind) before adds (by position).
    static bool action_sorter(const blockactionbase* a, const blockactionbase* b);
    // Local position of a copy or an add.
    static std::uint64_t position_of(const blockactionbase* action);
};

// Deletes every action and then the list.
void free_action_list(blockactionlist* actions);
