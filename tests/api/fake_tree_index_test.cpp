// The fake platform's node index: after each kind of tree change, its
// listings (depth 0, 1 and -1), its child lookups and its search of a stored
// content answer exactly as a walk of every node does.
#include "tests/api/api_fixture.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <functional>
#include <set>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

using NodeMap = std::map<std::uint64_t, PlatformNode>;
using IndexWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Listings are compared as whole strings, so a field added here must also be written in
// walked_folder, at the place where the platform writes it.
const std::string listed_fields =
    "folder.id,folder.name,folder.parent_id,folder.path,folder.size,folder.nb_folders,folder.folders,"
    "folder.files,file.id,file.name,file.parent_id,file.size";

// The nodes whose parent is `parent`, found by a walk of all of them.
std::vector<const PlatformNode*> walked_children(const NodeMap& nodes, std::uint64_t parent)
{
    // The map runs in ascending id order, so children come out oldest id first, and the platform's
    // answers are held to that order. The pointers lead into `nodes` and last only as long as that
    // map.
    std::vector<const PlatformNode*> out;
    for (const auto& entry : nodes)
        if (entry.second.parent_id == parent)
            out.push_back(&entry.second);
    return out;
}

void walked_text(IndexWriter& out, const char* key, const std::string& value)
{
    // The length is passed along, so the text is written whole and not measured up to a zero byte.
    out.Key(key);
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// Adds up the files at every level below the folder by recursion. In the base tree "docs" gives
// 38: 5 for a.txt, 5 for b.txt, and 28 from "sub", made of 11 for c.txt and 17 for d.txt in
// "deeper". It ends only if no folder lies below itself.
std::uint64_t walked_size(const NodeMap& nodes, std::uint64_t folder)
{
    std::uint64_t total = 0;
    for (const PlatformNode* child : walked_children(nodes, folder))
        total += child->folder ? walked_size(nodes, child->id) : child->size();
    return total;
}

// Climbs the parents and puts each id in front, so the path lists ancestor ids from the root down
// and leaves out the node itself. With root 1 and "docs" 2, "sub" gets "/1/2", while a root, whose
// parent is 0, gets "/". A parent id that is not in the map makes at() throw.
std::string walked_path(const NodeMap& nodes, const PlatformNode& node)
{
    std::string path;
    for (std::uint64_t at = node.parent_id; at != 0; at = nodes.at(at).parent_id)
        path = "/" + std::to_string(at) + path;
    return path.empty() ? "/" : path;
}

// A folder's listing with `listed_fields`, as the platform writes it.
void walked_folder(IndexWriter& out, const NodeMap& nodes, const PlatformNode& node, int level, int depth)
{
    const std::vector<const PlatformNode*> below = walked_children(nodes, node.id);
    // Only direct subfolders count, and the number is written even where the content below is left
    // out.
    std::int64_t folders = 0;
    for (const PlatformNode* child : below)
        folders += child->folder ? 1 : 0;
    out.StartObject();
    out.Key("id"), out.Uint64(node.id);
    walked_text(out, "name", node.name);
    out.Key("parent_id"), out.Uint64(node.parent_id);
    walked_text(out, "path", walked_path(nodes, node));
    out.Key("size"), out.Uint64(walked_size(nodes, node.id));
    out.Key("nb_folders"), out.Int64(folders);
    // Depth -1 has no limit. Otherwise max(depth, 1) makes depth 0 read like depth 1: a folder
    // asked for directly starts at level 0, and 0 < 1 writes its content, but its subfolders at
    // level 1 come without theirs.
    if (depth == -1 || level < std::max(depth, 1)) {
        out.Key("content");
        out.StartObject();
        out.Key("folders");
        out.StartArray();
        // Two passes over the same children fill two arrays, and each keeps the ascending id
        // order.
        for (const PlatformNode* child : below)
            if (child->folder)
                walked_folder(out, nodes, *child, level + 1, depth);
        out.EndArray();
        out.Key("files");
        out.StartArray();
        for (const PlatformNode* child : below) {
            if (child->folder)
                continue;
            out.StartObject();
            out.Key("id"), out.Uint64(child->id);
            walked_text(out, "name", child->name);
            out.Key("parent_id"), out.Uint64(child->parent_id);
            out.Key("size"), out.Uint64(child->size());
            out.EndObject();
        }
        out.EndArray();
        out.EndObject();
    }
    out.EndObject();
}

// Starts at level 0, so the folder asked for shows its content at every depth used here. An id the
// map does not hold makes at() throw.
std::string walked_listing(const NodeMap& nodes, std::uint64_t folder, int depth)
{
    rapidjson::StringBuffer buffer;
    IndexWriter out(buffer);
    walked_folder(out, nodes, nodes.at(folder), 0, depth);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string walked_roots(const NodeMap& nodes, std::uint64_t own_root, int depth)
{
    rapidjson::StringBuffer buffer;
    IndexWriter out(buffer);
    out.StartArray();
    // Roots are the folders whose parent is 0. One that is not the account's own is listed only if
    // its flags are not 0.
    for (const PlatformNode* root : walked_children(nodes, 0))
        if (root->folder && (root->id == own_root || root->flags != 0))
            walked_folder(out, nodes, *root, 1, depth);
    out.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The ids of the base tree every case starts from.
struct BaseTree
{
    // Filled in by the fixture's constructor. 0 can stand for "not set", since it is the parent of
    // the roots and the answer to a refused add, never a node's own id.
    std::uint64_t root = 0, docs = 0, a = 0, sub = 0, c = 0, deeper = 0, d = 0, b = 0, pics = 0, top = 0,
                  e = 0;
};

struct TreeChangeCase
{
    std::string name;
    // Returns void, which the ASSERT_ macros need inside a lambda. A failed one leaves only the
    // change, and the test body then goes on to its comparisons.
    std::function<void(PlatformTree&, const BaseTree&, const std::string& author)> change;
};
API_CASE_PRINTER(TreeChangeCase)

BulkNode bulk_entry(std::uint64_t parent, long long parent_entry, bool folder, const std::string& name)
{
    BulkNode node;
    node.parent = parent;
    node.parent_entry = parent_entry;
    node.folder = folder;
    node.name = name;
    // The size follows the name while the digest is the same for every file entry, so loaded files
    // share a digest but can differ in size: "one.dat" has 7 and "three.dat" 9.
    node.size = folder ? 0 : name.size();
    node.md5 = folder ? "" : "00112233445566778899aabbccddeeff";
    return node;
}

// Same nodes with the same places, names and newest contents.
bool same_tree(const NodeMap& x, const NodeMap& y)
{
    // Both maps are in id order, so nodes are paired by position. With both ends given, maps of
    // different length are unequal, which catches an added or removed node.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& one, const auto& other) {
        return one.first == other.first && one.second.parent_id == other.second.parent_id &&
               one.second.name == other.second.name && one.second.md5() == other.second.md5();
    });
}

// Each expect_ method takes its own copy of the nodes, works out the answers by walking it, and
// compares them with what the platform gives. They only read, so they can run in any order once
// the case has made its change.
class TreeIndexTest : public PlatformTest, public ::testing::WithParamInterface<TreeChangeCase>
{
protected:
    TreeIndexTest()
    {
        PlatformTree& tree = platform.tree();
        const std::string& me = account.id;
        // This is also the root that walked_roots is told to treat as the account's own.
        base.root = account.roots.front();
        base.docs = tree.add_folder(base.root, "docs", me);
        base.pics = tree.add_folder(base.root, "pics", me);
        // Creation order matters, because ties in names, contents and listings are settled by id:
        // a.txt is older than c.txt and e.png, which the move and write cases rely on.
        base.a = tree.add_file(base.docs, "a.txt", "alpha", me);
        base.sub = tree.add_folder(base.docs, "sub", me);
        base.c = tree.add_file(base.sub, "c.txt", "gamma gamma", me);
        base.deeper = tree.add_folder(base.sub, "deeper", me);
        base.d = tree.add_file(base.deeper, "d.txt", "delta delta delta", me);
        base.b = tree.add_file(base.docs, "b.txt", "beta!", me);
        base.top = tree.add_file(base.root, "top.txt", "on top", me);
        // Later ids than what the cases move in.
        base.e = tree.add_file(base.pics, "e.png", "an image", me);
        // Another account's root is nobody's content and stays out of this account's roots.
        tree.add_root("someone-else", "elsewhere");
    }

    // Takes a full copy inside the callback, so the caller can query the platform after with_nodes
    // has returned, and a copy taken before a change still shows the old state.
    NodeMap nodes()
    {
        NodeMap copy;
        platform.tree().with_nodes([&copy](const NodeMap& all) { copy = all; });
        return copy;
    }

    std::string get(const std::string& path)
    {
        // The caller owns the raw response, so it is held in a unique_ptr. A wrong status is
        // reported with its path, and the body is still returned for comparison.
        const std::unique_ptr<http_response> answer(api->get_api_client().request(
            path, http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
        EXPECT_EQ(answer->http_code, 200u) << path;
        return answer->body;
    }

    // Every folder's listings and the account's roots, against the walk.
    void expect_listings_as_walked()
    {
        // One copy serves all depths, as the requests below change nothing in the tree.
        const NodeMap now = nodes();
        for (const int depth : {0, 1, -1}) {
            const std::string query = "?depth=" + std::to_string(depth) + "&_query=" + listed_fields;
            for (const auto& entry : now) {
                if (!entry.second.folder)
                    continue;
                // The strings must match byte for byte, so field order, child order, path and
                // recursive size are all checked at once.
                EXPECT_EQ(get("/api/folder/" + std::to_string(entry.first) + query),
                          walked_listing(now, entry.first, depth))
                    << entry.second.name << " at depth " << depth;
            }
            EXPECT_EQ(get("/api/folders" + query), walked_roots(now, base.root, depth)) << depth;
        }
    }

    // children and child_named of every folder (and of 0, the roots' parent),
    // for every name the tree holds or held before the change.
    void expect_lookups_as_walked(const std::set<std::string>& names)
    {
        const NodeMap now = nodes();
        // 0 is put in by hand because no node has that id, yet the roots hang below it.
        std::set<std::uint64_t> parents{0};
        for (const auto& entry : now)
            parents.insert(entry.second.folder ? entry.first : entry.second.parent_id);
        for (const std::uint64_t parent : parents) {
            std::vector<std::uint64_t> walked;
            for (const PlatformNode* child : walked_children(now, parent))
                walked.push_back(child->id);
            // Kept as a list and not a set, so a wrong order or a child given twice fails too.
            std::vector<std::uint64_t> indexed;
            for (const PlatformNode& child : platform.tree().children(parent))
                indexed.push_back(child.id);
            EXPECT_EQ(indexed, walked) << "children of " << parent;
            for (const std::string& name : names) {
                // Stays empty when no child has the name, and child_named must then be empty as
                // well. After the rename of "sub", for example, asking "docs" for "sub" must find
                // nothing; with several matches the lowest id wins.
                std::optional<std::uint64_t> first;
                for (const PlatformNode* child : walked_children(now, parent))
                    if (child->name == name && !first)
                        first = child->id;
                EXPECT_EQ(platform.tree().child_named(parent, name), first) << parent << " " << name;
            }
        }
    }

    // file_with_md5 of every content the tree holds or held, with and without its size.
    void expect_contents_as_walked(const std::set<std::pair<std::string, std::uint64_t>>& contents)
    {
        const NodeMap now = nodes();
        for (const auto& content : contents) {
            // The two answers can be different files. After the bulk case, the shared digest alone
            // leads to "one.dat", with size 9 to "three.dat", and with size 8 to nothing.
            std::optional<std::uint64_t> with_md5;
            std::optional<std::uint64_t> with_size;
            for (const auto& entry : now) {
                const PlatformNode& node = entry.second;
                if (node.folder || node.md5() != content.first)
                    continue;
                // Keeps the first hit, which is the lowest id because the map is walked in order.
                with_md5 = with_md5 ? with_md5 : node.id;
                if (node.size() == content.second && !with_size)
                    with_size = node.id;
            }
            EXPECT_EQ(platform.tree().file_with_md5(content.first), with_md5) << content.first;
            EXPECT_EQ(platform.tree().file_with_md5(content.first, content.second), with_size)
                << content.first << " " << content.second;
        }
    }

    static std::set<std::pair<std::string, std::uint64_t>> contents_of(const NodeMap& nodes)
    {
        // A digest no file has, with the true length of its text (12), so there is at least one
        // search that must come back empty.
        std::set<std::pair<std::string, std::uint64_t>> contents{{md5_hex("never stored"), 12}};
        for (const auto& entry : nodes)
            if (!entry.second.folder) {
                contents.emplace(entry.second.md5(), entry.second.size());
                // The right digest with a size one too large: "alpha" is asked for with 5 and with
                // 6, and 6 must not match on the digest alone.
                contents.emplace(entry.second.md5(), entry.second.size() + 1);
            }
        return contents;
    }

    static std::set<std::string> names_of(const NodeMap& nodes)
    {
        // A name no node has, so each parent gets a lookup that must find nothing.
        std::set<std::string> names{"never-there"};
        for (const auto& entry : nodes)
            names.insert(entry.second.name);
        return names;
    }

    // Holds the ids from before the change; a case may move or delete the nodes they name.
    BaseTree base;
};

TEST_P(TreeIndexTest, ListingsAndLookupsAnswerAsAWalkOfEveryNode)
{
    // Must be copied before the change: the names and contents that vanish are the ones an
    // out-of-date index would still answer for.
    const NodeMap before = nodes();
    GetParam().change(platform.tree(), base, account.id);
    const NodeMap after = nodes();
    // Without this, a change that had no effect would leave the comparisons below checking only
    // the base tree.
    ASSERT_FALSE(same_tree(after, before)) << "the change changed nothing";
    std::set<std::string> names = names_of(before);
    const std::set<std::string> later = names_of(after);
    // Old and new names are asked for together, so both a leftover and a missing entry show up.
    names.insert(later.begin(), later.end());
    expect_lookups_as_walked(names);
    std::set<std::pair<std::string, std::uint64_t>> contents = contents_of(before);
    const std::set<std::pair<std::string, std::uint64_t>> later_contents = contents_of(after);
    contents.insert(later_contents.begin(), later_contents.end());
    expect_contents_as_walked(contents);
    expect_listings_as_walked();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TreeIndexTest,
    ::testing::Values(TreeChangeCase{"AddFile",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         ASSERT_NE(tree.add_file(at.docs, "new.txt", "new content", me), 0u);
                                         // The same content as an older file: that one is found first.
                                         ASSERT_NE(tree.add_file(at.pics, "copy.txt", "beta!", me), 0u);
                                         // A taken name is refused.
                                         EXPECT_EQ(tree.add_file(at.docs, "a.txt", "again", me), 0u);
                                     }},
                      TreeChangeCase{"WriteNewVersions",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         // Its old content is no longer found; the new one first at its own
                                         // id.
                                         ASSERT_TRUE(tree.write_file(at.a, "gamma gamma", me));
                                         // a.txt gave up "alpha" in the line before, so the search
                                         // for it must now skip that older file and reach e.png,
                                         // the only holder left.
                                         ASSERT_TRUE(tree.write_file(at.e, "alpha", me));
                                     }},
                      TreeChangeCase{"AddFolder",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         const std::uint64_t fresh = tree.add_folder(at.sub, "fresh", me);
                                         ASSERT_NE(fresh, 0u);
                                         // The 6 bytes of "inside" must show in the size of every
                                         // folder above: "fresh", "sub", "docs" and the root.
                                         ASSERT_NE(tree.add_file(fresh, "inside.txt", "inside", me), 0u);
                                         EXPECT_EQ(tree.add_folder(at.sub, "fresh", me), 0u);
                                     }},
                      TreeChangeCase{"MoveFileBetweenFolders",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         // Its id is older than the target's file: it is listed first there.
                                         ASSERT_TRUE(tree.move(at.a, at.pics, me));
                                         // Its old name is free in its old folder.
                                         ASSERT_NE(tree.add_file(at.docs, "a.txt", "another alpha", me), 0u);
                                     }},
                      TreeChangeCase{"MoveFolderWithContent",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         // Only the parent of "sub" changes, but the paths of
                                         // everything below it do too, and so do the sizes of both
                                         // sides: "docs" drops from 38 to 10 and "pics" grows from
                                         // 8 to 36.
                                         ASSERT_TRUE(tree.move(at.sub, at.pics, me));
                                         // After the first move "deeper" lies below "pics".
                                         // Accepting this one would close a loop of parents, and
                                         // the walks of size and path would never end.
                                         EXPECT_FALSE(tree.move(at.pics, at.deeper, me)); // below itself
                                     }},
                      TreeChangeCase{"Rename",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         // The order counts: this frees "b.txt" and takes
                                         // "renamed.txt" in "docs", which the refusal and the new
                                         // file below depend on.
                                         ASSERT_TRUE(tree.rename(at.b, "renamed.txt", me));
                                         ASSERT_TRUE(tree.rename(at.sub, "moved-name", me));
                                         EXPECT_FALSE(tree.rename(at.a, "renamed.txt", me)); // taken now
                                         ASSERT_NE(tree.add_file(at.docs, "b.txt", "the old name again", me),
                                                   0u);
                                     }},
                      TreeChangeCase{"DeleteFolderWithContent",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         ASSERT_TRUE(tree.remove(at.sub, me));
                                         // The name is free again, but the new folder starts
                                         // empty: the 28 bytes of the old "sub" must not return to
                                         // the size of "docs".
                                         ASSERT_NE(tree.add_folder(at.docs, "sub", me), 0u);
                                         EXPECT_FALSE(tree.node(at.d));
                                     }},
                      TreeChangeCase{"RestoreFromASavedState",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         NodeMap saved;
                                         tree.with_nodes([&saved](const NodeMap& all) { saved = all; });
                                         // The rename, the move and the removal are made on the
                                         // copy, without the tree's own calls. The lookups can be
                                         // right after the restore only if they follow the nodes
                                         // handed in.
                                         saved.at(at.c).name = "c-as-saved.txt";
                                         saved.at(at.top).parent_id = at.pics;
                                         // d.txt is a file, so erasing it leaves no child without
                                         // a parent.
                                         saved.erase(at.d);
                                         // Read before "later" is added, so the counter belongs to
                                         // the same moment as the saved nodes.
                                         const std::uint64_t next = tree.next_id();
                                         // Changes made after the save are gone with the restore.
                                         ASSERT_NE(tree.add_folder(at.docs, "later", me), 0u);
                                         ASSERT_TRUE(tree.remove(at.pics, me));
                                         ASSERT_TRUE(tree.write_file(at.a, "written after the save", me));
                                         // Brings back "pics" with e.png, now joined by top.txt,
                                         // returns a.txt to "alpha", and drops "later".
                                         tree.restore(saved, next);
                                     }},
                      TreeChangeCase{"BulkAdd",
                                     [](PlatformTree& tree, const BaseTree& at, const std::string& me) {
                                         // Entries 1, 2 and 6 go below entry 0, and entry 3 below
                                         // entry 2, so folders made in this load must already
                                         // serve as parents within it. Entry 5 meets the a.txt of
                                         // the base tree, and entry 6 repeats entry 1.
                                         const std::vector<std::uint64_t> ids =
                                             tree.add_bulk({bulk_entry(at.docs, -1, true, "bulk"),
                                                            bulk_entry(0, 0, false, "one.dat"),
                                                            bulk_entry(0, 0, true, "nested"),
                                                            bulk_entry(0, 2, false, "two.dat"),
                                                            bulk_entry(at.pics, -1, false, "three.dat"),
                                                            bulk_entry(at.docs, -1, false, "a.txt"),
                                                            bulk_entry(0, 0, false, "one.dat")},
                                                           me);
                                         ASSERT_EQ(ids.size(), 7u);
                                         for (std::size_t i = 0; i < 5; ++i)
                                             EXPECT_NE(ids[i], 0u) << i;
                                         // Names taken before the load or earlier in it are refused.
                                         EXPECT_EQ(ids[5], 0u);
                                         EXPECT_EQ(ids[6], 0u);
                                     }}),
    API_CASE_NAMES);

} // namespace
} // namespace RUVED_UNITY_ID
} // namespace apitest
