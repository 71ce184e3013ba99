/*
 * Turns a text list of libraries, folders and links into a graph and answers questions about it:
 * whether links form a cycle, which libraries one can reach, which library holds a path, and which
 * quoted includes go from one library into another. read_library_graph fills the graph, and the
 * other functions only read it. crossings walks the sources on disk and asks owner about both ends
 * of an include, so both paths must be relative to the same root.
 */
#include "tests/layering/layer_graph.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

// A line reads "name folder: link link", so "mid t/m: low" stores the folder t/m and the single
// link low for mid. A line without a colon is skipped.
library_graph read_library_graph(std::istream& in)
{
    library_graph graph;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, colon));
        std::string name;
        std::string folder;
        head >> name >> folder;
        graph.folders[name] = folder;
        // The lookup creates the entry even when nothing follows the colon, so a library without
        // links is still a key of links.
        std::vector<std::string>& links = graph.links[name];
        std::istringstream tail(line.substr(colon + 1));
        for (std::string link; tail >> link;)
            links.push_back(link);
    }
    return graph;
}

// Walks depth first. An unmarked library is new, an open one lies on the current path, and a done
// one has been fully explored. Meeting an open one closes a cycle. The map hands out the starting
// points in name order, so the same graph gives the same answer.
std::vector<std::string> find_cycle(const library_graph& graph)
{
    enum class mark
    {
        open,
        done
    };
    std::map<std::string, mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        const auto seen = marks.find(node);
        if (seen != marks.end() && seen->second == mark::done)
            return false;
        if (seen != marks.end()) {
            // The path may begin with libraries that only lead to the cycle, so it is cut at the
            // repeated one: path a, b, c with a link back to b gives b, c, b.
            auto start = std::find(path.begin(), path.end(), node);
            cycle.assign(start, path.end());
            cycle.push_back(node);
            return true;
        }
        marks[node] = mark::open;
        path.push_back(node);
        const auto links = graph.links.find(node);
        if (links != graph.links.end())
            for (const std::string& next : links->second)
                if (visit(next))
                    return true;
        path.pop_back();
        // Marked only once its links are explored, so a library reached by two separate roads is
        // neither taken for a cycle nor walked twice.
        marks[node] = mark::done;
        return false;
    };
    for (const auto& entry : graph.links)
        if (visit(entry.first))
            return cycle;
    return {};
}

std::set<std::string> reachable(const library_graph& graph, const std::string& from)
{
    std::set<std::string> seen;
    std::vector<std::string> next{from};
    while (!next.empty()) {
        const std::string node = next.back();
        next.pop_back();
        const auto links = graph.links.find(node);
        if (links == graph.links.end())
            continue;
        // A library is queued only the first time it is seen, which ends the walk even when links
        // form a cycle.
        for (const std::string& link : links->second)
            if (seen.insert(link).second)
                next.push_back(link);
    }
    // A cycle can lead back to the start, which is not part of its own answer.
    seen.erase(from);
    return seen;
}

std::string owner(const library_graph& graph, const std::string& relative_path)
{
    std::string best;
    std::size_t best_length = 0;
    for (const auto& [name, folder] : graph.folders) {
        // The slash test keeps tm/a.h out of the folder t, which a bare prefix comparison would
        // let in.
        const bool inside = relative_path.size() > folder.size() &&
                            relative_path.compare(0, folder.size(), folder) == 0 &&
                            relative_path[folder.size()] == '/';
        // Folders that hold the same path are prefixes of one another, so the longest is the
        // deepest: t/m wins over t for t/m/a.h.
        if (inside && folder.size() >= best_length) {
            best = name;
            best_length = folder.size();
        }
    }
    return best;
}

namespace {

// The included file relative to the tree: from the tree's top as the build
// gives it, else next to the including file; empty when it is not ours.
std::string resolve(const fs::path& root, const fs::path& including, const std::string& included)
{
    if (fs::exists(root / included))
        return included;
    const fs::path beside = (including.parent_path() / included).lexically_normal();
    if (fs::exists(beside))
        return beside.lexically_relative(root).generic_string();
    return {};
}

} // namespace

std::vector<crossing> crossings(const library_graph& graph, const fs::path& root)
{
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote. Includes in angle brackets do not match.
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<crossing> found;
    std::set<std::string> scanned;
    for (const auto& entry : graph.folders) {
        const fs::path folder = root / entry.second;
        if (!scanned.insert(entry.second).second || !fs::is_directory(folder))
            continue;
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
            const std::string extension = item.path().extension().string();
            if (!item.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            // Forward slashes are required here, since owner compares with '/'.
            const std::string file = item.path().lexically_relative(root).generic_string();
            const std::string from = owner(graph, file);
            if (from != entry.first)
                continue; // a nested library's own file: scanned with it
            std::ifstream in(item.path());
            std::smatch match;
            for (std::string line; std::getline(in, line);) {
                if (!std::regex_search(line, match, include_line))
                    continue;
                const std::string target = resolve(root, item.path(), match[1].str());
                // A header not found in the tree has an empty target, hence no owner, and is not
                // reported.
                const std::string to = target.empty() ? std::string() : owner(graph, target);
                if (!to.empty() && to != from)
                    found.push_back({file, target, from, to});
            }
        }
    }
    return found;
}
