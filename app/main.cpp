#include <cstdio>

int main()
{
    std::puts("Brindlecove Ruved");
    return 0;
}
