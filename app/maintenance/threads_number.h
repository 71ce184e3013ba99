#pragma once

// "threadsnumber <count>": the number of transfer threads of both the presync
// and the sync phase for this run. The normal start follows.
class threads_number
{
public:
    threads_number() = default;
    // Only a count from 1 to 2147483647 is kept; anything else changes nothing.
    void start(int argc, char** argv);
};
