#pragma once

#include "MiscClasses/stoprequest.h"

#include <boost/function.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

// Calls a producer until its value is good, with an attempt limit (0: no
// limit), a pause between attempts and a callback after each attempt. Each
// pause doubles the one before (a platform answering garbage is not asked
// again every few seconds without end) up to a cap; pauses end at once when
// the process is asked to stop, and the loop then gives back the last value,
// good or not.
class frepeat
{
public:
    // Longest single pause, whatever the caller asks or the doubling reaches.
    static constexpr std::uint32_t max_delay_ms = 180000;

    // Pauses `ms`; false when the loop must end (stop requested). Tests
    // record the pauses instead of waiting.
    using pauser = std::function<bool(std::uint32_t ms)>;
    static pauser& pause()
    {
        static pauser current = [](std::uint32_t ms) {
            return stoprequest::instance().wait_for(std::chrono::milliseconds(ms));
        };
        return current;
    }

    template <typename T>
    static T repeat(boost::function<T()> producer, const T& reference, bool differ, std::uint32_t attempts,
                    std::uint32_t delay, boost::function<void(bool)>* callback)
    {
        return run<T>(
            producer,
            [&reference, differ](const T& value) { return differ ? value != reference : value == reference; },
            attempts, delay, callback);
    }

    template <typename T>
    static T repeat_until_valid(boost::function<T()> producer, boost::function<bool(T)> validator,
                                std::uint32_t attempts, std::uint32_t delay,
                                boost::function<void(bool)>* callback)
    {
        return run<T>(
            producer, [&validator](const T& value) { return validator(value); }, attempts, delay, callback);
    }

private:
    template <typename T, typename Good>
    static T run(boost::function<T()>& producer, Good good, std::uint32_t attempts, std::uint32_t delay,
                 boost::function<void(bool)>* callback)
    {
        std::uint32_t count = 0;
        std::uint32_t next = delay < max_delay_ms ? delay : max_delay_ms;
        for (;;) {
            T value = producer();
            const bool ok = good(value);
            if (callback != nullptr && !callback->empty())
                (*callback)(ok);
            if (ok)
                return value;
            ++count;
            if (attempts != 0 && count >= attempts)
                return value;
            if (stoprequest::instance().requested())
                return value;
            if (next != 0 && !pause()(next))
                return value;
            next = next > max_delay_ms / 2 ? max_delay_ms : next * 2;
        }
    }
};
