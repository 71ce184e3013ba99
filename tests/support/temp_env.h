#pragma once

#include "tools/localplatform/temp_dir.h"

#include <map>
#include <optional>
#include <string>

namespace ruvedtest {

// Sets an environment variable for the lifetime of the object and restores
// the previous value (or its absence) afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR at
// fresh folders inside one temporary folder, so the whole program works in it.
class FakeHome
{
public:
    FakeHome();
    const std::string& root() const { return dir_.path(); }
    std::string home() const { return dir_.child("home"); }
    std::string config() const { return dir_.child("home/.config"); }
    std::string data() const { return dir_.child("home/.local/share"); }
    std::string cache() const { return dir_.child("home/.cache"); }
    std::string tmp() const { return dir_.child("tmp"); }

private:
    TempDir dir_;
    ScopedEnv home_, config_, data_, cache_, tmp_;
};

// Whole-file helpers for fixtures.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

} // namespace ruvedtest
