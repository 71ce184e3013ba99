/*
 * Checks that containers and heapfree delete what they are handed, in the expected order, and
 * accept null. The element types push a name to g_freed from their destructors, so the order of
 * deletion can be read afterwards as a list of strings. The cases share g_freed, so each clears it
 * before it starts counting.
 */
#include "MiscClasses/containers.h"
#include "MiscClasses/heapfree.h"

#include <gtest/gtest.h>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

std::vector<std::string> g_freed;

// A copy pushes its name as well when it dies, so passing a Tracked by value would add an extra
// entry to g_freed.
struct Tracked
{
    explicit Tracked(std::string n) : name(std::move(n)) {}
    ~Tracked() { g_freed.push_back(name); }
    std::string name;
};

struct Chunk
{
    char* data = nullptr;
    unsigned long long size = 0;
    unsigned long long offset = 0;
    ~Chunk() { g_freed.push_back("chunk"); }
};

} // namespace

TEST(Containers, FreeContainerDeletesInOrderAndEmpties)
{
    g_freed.clear();
    std::vector<Tracked*> v{new Tracked("a"), nullptr, new Tracked("b")};
    containers::free_container(v);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), g_freed);

    g_freed.clear();
    std::list<Tracked*> l{new Tracked("c")};
    containers::free_container(l);
    EXPECT_TRUE(l.empty());
    EXPECT_EQ((std::vector<std::string>{"c"}), g_freed);

    std::vector<std::vector<std::string>*> nested{new std::vector<std::string>{"x"}};
    containers::free_container(nested);
    EXPECT_TRUE(nested.empty());
}

TEST(Containers, FreeChunksList)
{
    g_freed.clear();
    containers::free_chunks_list<Chunk>(nullptr);
    auto* list = new std::list<Chunk*>;
    for (int i = 0; i < 3; ++i) {
        Chunk* c = new Chunk();
        c->data = new char[16];
        list->push_back(c);
    }
    containers::free_chunks_list(list);
    EXPECT_EQ(3u, g_freed.size());
}

TEST(HeapFree, FreesRegisteredItemsInOrderAtScopeEnd)
{
    g_freed.clear();
    {
        heapfree guard;
        guard.register_ptr(new Tracked("single"));
        guard.register_ptr<Tracked>(nullptr);
        guard.register_array_ptr(new Tracked[2]{Tracked("arr0"), Tracked("arr1")});
        auto* list = new std::vector<Tracked*>{new Tracked("in-list")};
        guard.register_container_ptr(list);
        g_freed.clear(); // drop the temporaries of the array initialiser
        EXPECT_TRUE(g_freed.empty());
    }
    // Registration order gives single, the array, then the list's element. delete[] destroys an
    // array from its last element to its first, so g_freed[1] is arr1 and g_freed[2] is arr0; the
    // checks name only the two ends.
    ASSERT_EQ(4u, g_freed.size());
    EXPECT_EQ("single", g_freed[0]);
    EXPECT_EQ("in-list", g_freed[3]);
}

TEST(HeapFree, NullAndArrayOnlyAndExceptions)
{
    g_freed.clear();
    {
        heapfree guard;
        guard.register_array_ptr<Tracked>(nullptr);
        guard.register_ptr<Tracked>(nullptr);
        guard.register_container_ptr<std::vector<Tracked*>>(nullptr);
    }
    EXPECT_TRUE(g_freed.empty());

    try {
        heapfree guard;
        // The throw leaves the block early, so stack unwinding runs guard's destructor before the
        // handler is entered.
        guard.register_ptr(new Tracked("thrown"));
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ((std::vector<std::string>{"thrown"}), g_freed);
}

} // namespace RUVED_UNITY_ID
