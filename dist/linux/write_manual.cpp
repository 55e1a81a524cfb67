// A build step: writes one program's manual page from its option declarations. The build compiles
// this file once per program, naming the program's `options::Manual` function and its header (see
// options/manual.hpp and velorinth_program() in this folder's CMakeLists.txt).
// Usage: WRITER OUTPUT PRODUCT DATE    (PRODUCT "Velorinth 0.1", DATE the release day)
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "options/manual.hpp"
#include VELORINTH_MANUAL_HEADER

int main(int argc, char** argv) {
    if (argc != 4) {
        fmt::print(stderr, "usage: {} OUTPUT PRODUCT DATE\n", argc > 0 ? argv[0] : "manual writer");
        return 1;
    }
    const auto page = velorinth::options::manual_page(VELORINTH_MANUAL_FUNCTION(), {argv[2], argv[3]});
    if (!page) {
        fmt::print(stderr, "{}: {}\n", argv[1], page.error().message());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << *page;
    out.close();
    if (!out) {
        fmt::print(stderr, "cannot write {}\n", argv[1]);
        return 1;
    }
    return 0;
}
