#pragma once

// "pathprecomposition": a routine of another system; here it only says so.
class path_precomposition
{
public:
    path_precomposition() = default;
    void start(int argc, char** argv);
};
