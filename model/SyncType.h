#pragma once

// True when every bit of value is set in flags.
template <typename Flags, typename Value> inline bool areFlagsSet(const Flags& flags, Value value)
{
    return (flags & value) == Flags(value);
}

// True when flags and value share at least one bit.
template <typename Flags, typename Value> inline bool isFlagSet(const Flags& flags, Value value)
{
    return (flags & value) != Flags();
}
