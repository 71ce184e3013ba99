#pragma once

#include <filesystem>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

// The libraries of the tree as the build declares them (the file written by
// cmake/RuvedLayers.cmake).
struct library_graph
{
    std::map<std::string, std::string> folders;            // library -> the folder it is built from
    std::map<std::string, std::vector<std::string>> links; // library -> the libraries it links
};

library_graph read_library_graph(std::istream& in);

// One cycle of links as its libraries, the first repeated at the end; empty
// when there is none.
std::vector<std::string> find_cycle(const library_graph& graph);

// Every library reached from one through its links, itself excluded.
std::set<std::string> reachable(const library_graph& graph, const std::string& from);

// The library built from the deepest folder holding the path (relative to
// the tree); empty for a path outside every library.
std::string owner(const library_graph& graph, const std::string& relative_path);

// An include of a library's source that lands in another library.
struct crossing
{
    std::string file;
    std::string included;
    std::string from;
    std::string to;
};

std::vector<crossing> crossings(const library_graph& graph, const std::filesystem::path& root);
