#pragma once

#include <string>
#include <vector>

namespace ruvedtest {

// The cases a test program names as needing a process of their own (they
// look at the first use of something a process keeps): when the program runs
// whole, each of them runs in a child process of its own, and the rest in
// this one, so that the program passes run directly as under CTest.
class own_process_cases
{
public:
    // `patterns`: "Suite.Case", "Suite.*" or "*" (every case), separated by ":".
    explicit own_process_cases(const std::string& patterns);

    // Whether a case name is one of them.
    bool names(const std::string& suite, const std::string& test) const;

    // With a whole run asked for (no filter, no listing): leaves those cases
    // out of this process's run and returns them; otherwise none.
    std::vector<std::string> take_out_of_whole_run() const;

    // Runs each case in a child process of this program; the cases that failed.
    static std::vector<std::string> run_apart(const std::vector<std::string>& cases);

private:
    std::vector<std::string> patterns_;
};

} // namespace ruvedtest
