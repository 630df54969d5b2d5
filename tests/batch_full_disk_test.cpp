// The batch tool on a disk that fills up: its outputs reserve no space
// ahead, so the full disk is met while a block goes out or only when the
// output is closed; either way the file fails as "Disk full", and nothing
// of it is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/convert_file.h"
#include "batch/convert_records.h"
#include "batch/pending_output.h"
#include "batch/plan.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace korvane::batch {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BatchFullDisk, TheFileFailsAsDiskFullAndLeavesNothing) {
    TempDir inputs;
    TempDir outputs;
    const SmallDisk disk(outputs.path, "256k");
    if (!disk.mounted()) GTEST_SKIP() << SmallDisk::cannot_mount;

    std::string line = "A line of a DOS text file, long enough to fill the disk.\r\n";
    struct Case {
        const char* what;
        std::size_t bytes;  // of the input
    };
    const Case cases[] = {
        // One block holds the whole output: the disk is full only when the
        // block goes out at close.
        {"full at close", std::size_t{300} * 1024},
        // The first block goes out while the conversion runs.
        {"full at a block", 3 * input_block_for(std::nullopt)},
    };
    const Tables tables = load_tables();
    WorkerMemory memory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        while (text.size() < c.bytes) text += line;
        inputs.write("in.txt", text);
        outputs.write("in.ws", "the output of an earlier run");
        const Job job{inputs.file("in.txt"), outputs.file("in.ws")};
        TempRegistry temps;
        Context context;
        context.temps = &temps;
        EnhancementTable toggles = tables.enhancements;
        const Outcome outcome = convert_file(job, survey_jobs({job})[0], Target::wordstar, tables,
                                             toggles, context, &memory);
        EXPECT_FALSE(outcome.converted);
        EXPECT_EQ(outcome.message, outputs.file("in.ws") + ": Disk full");
        EXPECT_EQ(outputs.read("in.ws"), "the output of an earlier run");
        EXPECT_EQ(names_in(outputs.path), std::vector<std::string>{"in.ws"});
    }
}

TEST(BatchFullDisk, AReadOnlyDiskIsTheProgramsWriteProtectError) {
    TempDir inputs;
    TempDir outputs;
    SmallDisk disk(outputs.path, "64k");
    if (!disk.mounted()) GTEST_SKIP() << SmallDisk::cannot_mount;
    inputs.write("in.txt", "A line.\r\n");
    outputs.write("old.ws", "kept");
    ASSERT_EQ(::mount(nullptr, outputs.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const Tables tables = load_tables();
    for (const char* name : {"new.ws", "old.ws"}) {
        SCOPED_TRACE(name);
        const Job job{inputs.file("in.txt"), outputs.file(name)};
        EnhancementTable toggles = tables.enhancements;
        const Outcome outcome =
            convert_file(job, survey_jobs({job})[0], Target::wordstar, tables, toggles, {});
        EXPECT_FALSE(outcome.converted);
        EXPECT_EQ(outcome.message, outputs.file(name) + ": Disk Write Protect");
    }
    EXPECT_EQ(names_in(outputs.path), std::vector<std::string>{"old.ws"});
}

}  // namespace
}  // namespace korvane::batch
