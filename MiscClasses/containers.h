#pragma once

#include <list>

// Freeing of containers that own the objects they point to.
class containers
{
public:
    // Deletes every non-null element in order, then empties the container.
    template <typename Container> static void free_container(Container& container)
    {
        for (auto* element : container)
            delete element;
        container.clear();
    }

    // For the chunk lists of multipart answers: each chunk owns its data
    // buffer (new[]); the list itself was allocated with new.
    template <typename Chunk> static void free_chunks_list(std::list<Chunk*>* list)
    {
        if (list == nullptr)
            return;
        for (Chunk* chunk : *list) {
            if (chunk == nullptr)
                continue;
            delete[] chunk->data;
            delete chunk;
        }
        delete list;
    }
};
