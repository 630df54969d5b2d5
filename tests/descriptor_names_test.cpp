// The names a process has for its own open files.
#include "batch/descriptor_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::batch {
namespace {

TEST(BatchNames, TheNamesOfTheProgramsOwnDescriptors) {
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/7";
    const struct {
        std::string_view name;
        std::optional<int> fd;
    } cases[] = {
        {"/dev/stdout", 1}, {"/dev/stderr", 2},     {"/dev/stdin", 0},  {"/dev/fd/1", 1},
        {"/dev/fd/12", 12}, {"/proc/self/fd/3", 3}, {own, 7},           {"/dev/fd/", {}},
        {"/dev/fd/1x", {}}, {"/dev/null", {}},      {"dev/stdout", {}}, {"/proc/1/fd/1x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptor_name(c.name), c.fd);
    }
}

// A chain of links reaches a descriptor name, through links that name
// their targets from their own folders or from the root; anything else
// reaches none.
TEST(BatchNames, TheDescriptorALinkChainReaches) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("korvane-links-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::create_symlink("/dev/fd/5", dir / "direct");
    fs::create_symlink("../direct", dir / "sub" / "up");  // relative, from sub/
    fs::create_symlink("sub/up", dir / "twice");
    fs::create_symlink((dir / "twice").string(), dir / "absolute");
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink("nothing", dir / "dangling");
    { std::ofstream(dir / "file") << "x"; }
    fs::create_symlink("file", dir / "to_file");
    const struct {
        const char* name;
        std::optional<int> fd;
    } cases[] = {
        {"direct", 5}, {"sub/up", 5},    {"twice", 5}, {"absolute", 5},
        {"loop", {}},  {"dangling", {}}, {"file", {}}, {"to_file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linked_descriptor((dir / c.name).string()), c.fd);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::batch
