/*
 * Joins the certificate text of the program's resource with text added at run time, and numbers
 * the changes so that whoever built something from the text can tell when to build it again. One
 * mutex guards the added text; the number is atomic and is read without it.
 */
#include "http/trust_store.h"

#include "MiscClasses/miscmethods.h"
#include "resources/resources_init.h"

#include <atomic>
#include <mutex>

namespace trust_store {

namespace {

std::mutex& extra_mutex()
{
    static std::mutex m;
    return m;
}

std::string& extra()
{
    static std::string text;
    return text;
}

std::atomic<unsigned int> changes{1};

} // namespace

std::string resource_bundle()
{
    // The bundle does not change while the program runs: read it once.
    static const std::string text = [] {
        init_ruved_resources();
        return miscmethods::get_resource(":/ca-bundle.crt");
    }();
    return text;
}

std::string bundle_text()
{
    std::string text = resource_bundle();
    std::lock_guard<std::mutex> lock(extra_mutex());
    if (!extra().empty()) {
        // Without a line end here, the last line of the bundle and the first of the added text
        // would run into one and spoil both certificates.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += extra();
    }
    return text;
}

void add_test_authority(const std::string& pem)
{
    std::lock_guard<std::mutex> lock(extra_mutex());
    // Trusted already: the texts, and the stores gathered from them, stay.
    if (!pem.empty() && extra().find(pem) != std::string::npos)
        return;
    extra() += pem;
    if (!pem.empty() && pem.back() != '\n')
        extra() += '\n';
    // Counted after the text has changed, so a caller who reads the number first and the text
    // second never pairs the new number with the old text.
    ++changes;
}

void clear_test_authorities()
{
    std::lock_guard<std::mutex> lock(extra_mutex());
    extra().clear();
    ++changes;
}

unsigned int generation()
{
    return changes.load();
}

} // namespace trust_store
