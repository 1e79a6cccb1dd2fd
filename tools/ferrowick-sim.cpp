#include <cstdio>

int main() {
    std::puts("ferrowick-sim: not yet");
    return 0;
}
