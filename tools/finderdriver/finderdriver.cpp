// Plays the file manager: loads the extension, asks for the badges and menus
// of the given paths, chooses menu entries, and prints what the extension
// answered, one line per answer.
//
//   finderdriver [--log FILE] COMMAND [-- COMMAND]...
//     folder                    the folder the extension monitors
//     badge PATH                asks for the badge and prints it
//     wait-badge PATH ID SECS   waits until PATH shows badge ID ("-" for none)
//     menu PATH...              prints the context menu of the selection
//     action TAG PATH...        chooses the entry TAG for the selection
//     sleep SECS                lets time pass (badges keep changing)
//     calls                     prints every call the extension made so far
#include "BCFinderExtension/FinderSync.h"
#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/RecordingFinderHost.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono;

int usage()
{
    std::cerr << "usage: finderdriver [--log FILE] COMMAND [-- COMMAND]...\n"
                 "commands: folder | badge PATH | wait-badge PATH ID SECS | menu PATH... |\n"
                 "          action TAG PATH... | sleep SECS | calls\n";
    return 2;
}

milliseconds seconds_arg(const std::string& text)
{
    return milliseconds(static_cast<long long>(std::strtod(text.c_str(), nullptr) * 1000));
}

std::string shown(const std::string& badge)
{
    return badge.empty() ? "-" : badge;
}

void print_menu(const std::optional<FinderMenu>& menu)
{
    if (!menu) {
        std::cout << "menu none" << std::endl;
        return;
    }
    for (const FinderMenuItem& top : menu->items) {
        std::cout << "menu " << top.title << std::endl;
        for (const FinderMenuItem& entry : top.submenu) {
            if (entry.separator) {
                std::cout << "  ---" << std::endl;
                continue;
            }
            std::cout << "  " << (entry.tag ? std::to_string(*entry.tag) : std::string("-")) << " "
                      << entry.title << (entry.enabled ? "" : " (disabled)")
                      << (entry.image.empty() ? "" : " [" + entry.image + "]") << std::endl;
        }
    }
}

class driver
{
public:
    driver() : finder(FinderSync::create(host, main, global)) {}
    ~driver()
    {
        // The extension goes before the queues it posts to.
        finder.reset();
    }

    bool run(const std::vector<std::string>& words)
    {
        const std::string& command = words.front();
        const std::vector<std::string> args(words.begin() + 1, words.end());
        if (command == "folder") {
            waitForFolder();
            const std::optional<std::string> folder = finder->monitoredFolder();
            std::cout << "folder " << (folder ? *folder : std::string("-")) << std::endl;
        } else if (command == "badge" && args.size() == 1) {
            waitForFolder();
            finder->requestBadgeIdentifierForURL(args[0]);
            std::cout << "badge " << args[0] << " " << shown(host.badge(args[0])) << std::endl;
        } else if (command == "wait-badge" && args.size() == 3) {
            const std::string wanted = args[1] == "-" ? std::string() : args[1];
            const bool seen =
                host.waitFor([&](const RecordingFinderHost& h) { return h.badge(args[0]) == wanted; },
                             seconds_arg(args[2]));
            std::cout << "badge " << args[0] << " " << shown(host.badge(args[0]))
                      << (seen ? "" : " (timeout)") << std::endl;
            return seen;
        } else if (command == "menu" && !args.empty()) {
            waitForFolder();
            host.select(args);
            print_menu(finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems));
        } else if (command == "action" && args.size() >= 2) {
            waitForFolder();
            host.select(std::vector<std::string>(args.begin() + 1, args.end()));
            finder->menuItemSelected(std::atoi(args[0].c_str()));
            for (std::size_t i = 1; i < args.size(); ++i)
                std::cout << "badge " << args[i] << " " << shown(host.badge(args[i])) << std::endl;
        } else if (command == "sleep" && args.size() == 1) {
            std::this_thread::sleep_for(seconds_arg(args[0]));
        } else if (command == "calls") {
            for (const std::string& call : host.calls())
                std::cout << "call " << call << std::endl;
        } else {
            return false;
        }
        return true;
    }

private:
    // The extension learns its folder in the background after start.
    void waitForFolder()
    {
        const auto end = steady_clock::now() + seconds(5);
        while (steady_clock::now() < end) {
            const std::optional<std::string> folder = finder->monitoredFolder();
            if (folder && *folder != finder->fallbackFolder())
                return;
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    RecordingFinderHost host;
    ThreadTaskQueue main{1};
    ThreadTaskQueue global{4};
    std::shared_ptr<FinderSync> finder;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--log") {
        extensionlog::set_file(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    } else {
        // Answers go to standard output; the extension's own log would drown them.
        extensionlog::set_file("/dev/null");
    }
    std::vector<std::vector<std::string>> commands(1);
    for (const std::string& word : args) {
        if (word == "--")
            commands.emplace_back();
        else
            commands.back().push_back(word);
    }
    if (commands.front().empty())
        return usage();
    driver play;
    for (const auto& command : commands) {
        if (command.empty() || !play.run(command)) {
            if (!command.empty() && command.front() != "wait-badge")
                return usage();
            return 1;
        }
    }
    return 0;
}
