// The process entry point.
#include <cstdio>

int main() {
    std::fputs("Error: this build has no launch modes yet\n", stderr);
    return 1;
}
