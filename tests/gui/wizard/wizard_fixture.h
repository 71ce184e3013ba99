/*
 * Swaps the desktop service for a recorder before each test, so that opening an address succeeds
 * without starting a program, and the test can read back what was asked for.
 */
#pragma once

// The wizard's pages and record in a fresh home, with the desktop's opened
// addresses recorded.
#include "platform/desktop.h"
#include "tests/gui/legacysettings/legacy_fixture.h"
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

namespace wizardtest {

class RecordingDesktop : public platform::desktop_service
{
public:
    bool open_url(const std::string& url) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        urls.push_back(url);
        return true;
    }
    bool reveal(const std::string&) override { return true; }
    std::vector<std::string> opened()
    {
        // The list is returned as a copy made under the lock, so later openings cannot disturb the
        // caller.
        std::lock_guard<std::mutex> lock(mutex);
        return urls;
    }

private:
    std::mutex mutex;
    std::vector<std::string> urls;
};

class WizardFixture : public legacytest::LegacyFixture
{
protected:
    void SetUp() override
    {
        LegacyFixture::SetUp();
        platform::services().set_desktop(desktop);
    }

    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
};

} // namespace wizardtest
