#include "MiscClasses/syncjob.h"

const char* syncmode_name(syncmode::syncmode mode)
{
    switch (mode) {
    case syncmode::OneWayFromServer:
        return "OneWayFromServer";
    case syncmode::OneWayFromClient:
        return "OneWayFromClient";
    case syncmode::TwoWays:
        return "TwoWays";
    }
    return "";
}

const char* override_mode_name(brinx::override_mode::override_mode mode)
{
    switch (mode) {
    case brinx::override_mode::NoOverride:
        return "NoOverride";
    case brinx::override_mode::OverrideLocal:
        return "OverrideLocal";
    case brinx::override_mode::OverrideRemote:
        return "OverrideRemote";
    case brinx::override_mode::OverrideAuto:
        return "OverrideAuto";
    }
    return "";
}

const char* filewatchertype_name(filewatchertype::filewatchertype type)
{
    switch (type) {
    case filewatchertype::Automatic:
        return "Automatic";
    case filewatchertype::Poller:
        return "Poller";
    case filewatchertype::Native:
        return "Native";
    }
    return "";
}
