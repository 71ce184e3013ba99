#pragma once

// Log capture for the file-system tests: lines go to a file in a temporary
// folder, with the program's texts loaded.

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <string>

namespace gfstest {

class LogCapture
{
public:
    LogCapture()
    {
        // Lines earlier cases left in the writer's queue belong to them, not here.
        logger::dispose();
        EXPECT_TRUE(logger::get_instance()->set_logging_to_file(dir_.child("log.txt")));
        logger::get_instance()->set_loggingLevel(LoggingLevel::ALL);
        internationalizationmanager::get_instance()->load_static_langs();
    }
    // Stops the writer (flushing every line) and returns the file.
    std::string text()
    {
        logger::dispose();
        return ruvedtest::read_file(dir_.child("log.txt"));
    }

private:
    ruvedtest::TempDir dir_;
};

inline std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace gfstest
