#include "runtime/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error.h"

namespace korvane {
namespace {

std::string name_bytes(const FileSpec& parsed) {
    return std::string(parsed.name.data(), 11);
}

int refusal(std::string_view name) {
    try {
        parse_file_name(name);
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

TEST(FileNames, AcceptedNames) {
    struct Case {
        std::string_view typed;
        int drive;
        std::string_view bytes;
        Device device;
    };
    const Case cases[] = {
        {"READ.ME", 0, "READ    ME ", Device::disk},
        {"read.me", 0, "read    me ", Device::disk},  // case kept
        {"ABCDEFGHIJK", 0, "ABCDEFGHIJK", Device::disk},
        {"ABCDEFGH.TXT", 0, "ABCDEFGHTXT", Device::disk},
        {"A.TEXT", 0, "A       TEX", Device::disk},
        {"ABCDEFGHIJKLMNOP", 0, "ABCDEFGHIJK", Device::disk},
        {"A.BCD.E", 0, "A       BCD", Device::disk},  // past 11 bytes nothing is read
        {"A.", 0, "A          ", Device::disk},
        {"", 0, "           ", Device::disk},
        {"c:x", 3, "x          ", Device::disk},
        {"A:", 1, "           ", Device::disk},
        {"Y:Z.Z", 25, "Z       Z  ", Device::disk},
        {"B:NAME:X", 2, "NAME:X     ", Device::disk},  // only the first colon splits
        {"a b*?\\.\x80\xff", 0, "a b*?\\  \x80\xff ", Device::disk},
        {"lpt1:", 0, "           ", Device::lpt1},
        {"Lpt3:", 0, "           ", Device::lpt3},
        {"KYBD:", 0, "           ", Device::kybd},
        {"scrn:FOO", 0, "FOO        ", Device::scrn},
        {"CAS1:", 0, "           ", Device::cas1},
        {"com2:", 0, "           ", Device::com2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        const FileSpec parsed = parse_file_name(c.typed);
        EXPECT_EQ(parsed.drive, c.drive);
        EXPECT_EQ(name_bytes(parsed), c.bytes);
        EXPECT_EQ(parsed.device, c.device);
    }
}

TEST(FileNames, EveryRefusalIsBadFileNumber) {
    const std::string_view refused[] = {
        "ABCDEFGHI.TXT",  // nine characters before the dot
        ".PROFILE",       // a dot first
        "A.B.C",          // two dots
        "Z:FILE",         // drive Z
        "1:FILE",         // not a letter
        ":FILE",          // colon first
        "LPT:",           // no such device
        "LPT4:",
        "PRN:",
        "C:.TXT",      // dot first in the file part
        "LPT1:A.B.C",  // a device's file part is checked too
        "AB\tC",       // control character
        std::string_view("A\0B", 3),
        "DIR/FILE",      // "/" anywhere
        "ABCDEFGHIJK/",  // even where nothing more would be read
    };
    for (std::string_view name : refused) {
        EXPECT_EQ(refusal(name), error::bad_file_number) << name;
    }
}

}  // namespace
}  // namespace korvane
