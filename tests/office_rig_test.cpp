// The office rig's own promises: a program's exit status and output come
// back, a missing program is told, and a program that passes its time
// limit is killed together with what it started.
#include "tests/support/office_rig.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;

TEST(OfficeRigRun, GivesTheExitStatusAndTheOutput) {
    const ProgramRun run = run_program({"sh", "-c", "echo out; echo err >&2; exit 3"}, 30s);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.output, "out\nerr\n");
}

TEST(OfficeRigRun, TellsAMissingProgram) {
    const ProgramRun run = run_program({"korvane-no-such-program"}, 30s);
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.output.find("not found"), std::string::npos);
    EXPECT_NE(missing_programs({"sh", "korvane-no-such-program"}).find("korvane-no-such-program"),
              std::string::npos);
    EXPECT_EQ(missing_programs({"sh"}), "");
}

// The program starts a second one and waits; at the limit both end.
TEST(OfficeRigRun, KillsAProgramPastItsLimitWithWhatItStarted) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run =
        run_program({"sh", "-c", "sleep 60 & echo $!; wait"}, std::chrono::seconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the limit was not kept";
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.exit_status, -1);
    const int sleeper = std::atoi(run.output.c_str());
    ASSERT_GT(sleeper, 0) << run.output;
    // Gone, or a zombie waiting for its new parent to collect it.
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string pid, name, state;
        ended = !(stat >> pid >> name >> state) || state == "Z";
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << "the program's child " << sleeper << " still runs";
}

TEST(OfficeRigRun, XmllintTellsWhatIsNotWellFormed) {
    if (const std::string missing = missing_programs({"xmllint"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    EXPECT_EQ(xml_problems("<a>caf\xC3\xA9 &amp;</a>"), "");
    EXPECT_NE(xml_problems("<a>&</a>"), "");
    EXPECT_NE(xml_problems("<a>\x01</a>"), "");
    EXPECT_NE(xml_problems("<a>caf\xE9</a>"), "");
}

TEST(OfficeRigRun, RefusesTwoFilesThatWouldShareAnOutput) {
    OfficeRig rig;
    EXPECT_THROW(rig.convert({rig.folder() + "/a.docx", rig.folder() + "/a.odt"}, "txt", "txt"),
                 std::invalid_argument);
}

}  // namespace
}  // namespace korvane
