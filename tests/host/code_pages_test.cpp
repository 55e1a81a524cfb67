// Releasing a library's code pages: only code mappings of the named files lose
// their resident pages, their contents read back unchanged, pages of the
// process's own stay; and the keeper releases after a frame that brought file
// pages in, without allocating in a frame that did not.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/code_pages.hpp"

// The allocation counter of logic_test.cpp's global operator new.
extern std::atomic<long> allocations;

namespace velorinth::host {
namespace {

constexpr std::size_t PAGE = 4096;

// A file of `pages` pages, each filled with its own index, removed with the fixture.
struct PageFile {
    std::filesystem::path path;
    std::size_t bytes = 0;

    PageFile(const std::string& name, std::size_t pages) : bytes(pages * PAGE) {
        path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".so");
        std::ofstream out(path, std::ios::binary);
        std::vector<char> page(PAGE);
        for (std::size_t i = 0; i < pages; ++i) {
            std::memset(page.data(), static_cast<int>(i & 0x7f), PAGE);
            out.write(page.data(), static_cast<std::streamsize>(PAGE));
        }
    }
    ~PageFile() { std::filesystem::remove(path); }

    // Mapped privately with `protection`; null when the file system refuses it.
    char* map(int protection) const {
        const int file = open(path.c_str(), O_RDONLY);
        void* at = mmap(nullptr, bytes, protection, MAP_PRIVATE, file, 0);
        close(file);
        return at == MAP_FAILED ? nullptr : static_cast<char*>(at);
    }
};

// Pages of [at, at + bytes) present in the process's page tables.
std::size_t present_pages(const char* at, std::size_t bytes) {
    const int pagemap = open("/proc/self/pagemap", O_RDONLY);
    std::size_t present = 0;
    for (std::size_t offset = 0; offset < bytes; offset += PAGE) {
        std::uint64_t entry = 0;
        const auto index = (reinterpret_cast<std::uintptr_t>(at) + offset) / PAGE;
        if (pread(pagemap, &entry, sizeof entry, static_cast<off_t>(index * sizeof entry)) == sizeof entry &&
            (entry >> 63) != 0) {
            ++present;
        }
    }
    close(pagemap);
    return present;
}

int touch(const char* at, std::size_t bytes) {
    int sum = 0;
    for (std::size_t offset = 0; offset < bytes; offset += PAGE)
        sum += static_cast<volatile const char*>(at)[offset];
    return sum;
}

TEST(ReleaseCodePages, UnmapsOnlyTheNamedFilesCodeAndKeepsWhatItReads) {
    const PageFile compiler("libvelorinthcompiler", 64);
    const PageFile other("libvelorinthother", 64);
    char* code = compiler.map(PROT_READ | PROT_EXEC);
    if (code == nullptr) GTEST_SKIP() << "the temporary directory refuses executable mappings";
    char* tables = compiler.map(PROT_READ | PROT_WRITE);
    char* other_code = other.map(PROT_READ | PROT_EXEC);
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(other_code, nullptr);
    // Tables relocated in place, then made read-only: pages of the process's own.
    tables[0] = 'R';
    tables[5 * PAGE] = 'S';
    ASSERT_EQ(mprotect(tables, compiler.bytes, PROT_READ), 0);
    const int code_sum = touch(code, compiler.bytes);
    (void)touch(tables, compiler.bytes);
    (void)touch(other_code, other.bytes);
    ASSERT_EQ(present_pages(code, compiler.bytes), 64u);

    EXPECT_GE(release_code_pages("libvelorinthcompiler"), compiler.bytes);
    EXPECT_EQ(present_pages(code, compiler.bytes), 0u);
    EXPECT_EQ(present_pages(tables, compiler.bytes), 64u);
    EXPECT_EQ(present_pages(other_code, other.bytes), 64u);
    // The code reads as it did, and the tables keep what the process wrote.
    EXPECT_EQ(touch(code, compiler.bytes), code_sum);
    EXPECT_EQ(code[7 * PAGE], 7);
    EXPECT_EQ(tables[0], 'R');
    EXPECT_EQ(tables[5 * PAGE], 'S');
    EXPECT_EQ(tables[6 * PAGE], 6);

    munmap(code, compiler.bytes);
    munmap(tables, compiler.bytes);
    munmap(other_code, other.bytes);
}

TEST(ReleaseCodePages, NothingLoadedByThatNameNothingAdvised) {
    EXPECT_EQ(release_code_pages("libvelorinthnosuchlibrary"), 0u);
}

TEST(CodePageKeeper, ReleasesAfterAFrameThatBroughtFilePagesIn) {
    // More than the keeper takes for a compile.
    const std::size_t pages = 2 * CodePageKeeper::COMPILE_GROWTH_BYTES / PAGE;
    const PageFile compiler("libvelorinthkeeper", pages);
    char* code = compiler.map(PROT_READ | PROT_EXEC);
    if (code == nullptr) GTEST_SKIP() << "the temporary directory refuses executable mappings";
    CodePageKeeper keeper("libvelorinthkeeper");
    // The first frame is the first compile.
    (void)touch(code, compiler.bytes);
    EXPECT_TRUE(keeper.after_frame());
    EXPECT_EQ(present_pages(code, compiler.bytes), 0u);

    // A frame that compiled nothing: no release, and not an allocation.
    const long before = allocations.load();
    EXPECT_FALSE(keeper.after_frame());
    EXPECT_EQ(allocations.load(), before);

    // A compile brings the code back in, and so does another a few frames later;
    // once frames stop compiling for a while, the code goes again.
    (void)touch(code, compiler.bytes / 2);
    EXPECT_FALSE(keeper.after_frame());
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(keeper.after_frame());
    (void)touch(code, compiler.bytes);
    EXPECT_EQ(present_pages(code, compiler.bytes), pages);
    for (int frame = 0; frame < CodePageKeeper::QUIET_FRAMES; ++frame)
        ASSERT_FALSE(keeper.after_frame()) << frame;
    EXPECT_EQ(present_pages(code, compiler.bytes), pages);
    EXPECT_TRUE(keeper.after_frame());
    EXPECT_EQ(present_pages(code, compiler.bytes), 0u);
    munmap(code, compiler.bytes);
}

TEST(ResidentFileBytes, CountsAMappedFilesPages) {
    const PageFile file("libvelorinthcounted", 256);
    char* data = file.map(PROT_READ);
    ASSERT_NE(data, nullptr);
    const std::size_t before = resident_file_bytes().value_or(0);
    (void)touch(data, file.bytes);
    EXPECT_GE(resident_file_bytes().value_or(0), before + file.bytes / 2);
    munmap(data, file.bytes);
}

}  // namespace
}  // namespace velorinth::host
