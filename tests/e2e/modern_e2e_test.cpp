// korvane-convert --to text, markdown and html as a user runs it: the
// real binary on real files, its outputs, messages and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/work_dir.h"

extern char** environ;

namespace korvane::e2e {
namespace {

const std::string fixtures = std::string(KORVANE_FIXTURES) + "/modern/";
const std::string corpus = KORVANE_CORPUS;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs korvane-convert with `args` in `dir`, its output streams into files.
Ran run(const WorkDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_CONVERT_BINARY);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = dir.file(".out");
    const std::string err = dir.file(".err");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Ran ran;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    posix_spawn_file_actions_destroy(&actions);
    ran.out = dir.read(".out");
    ran.err = dir.read(".err");
    return ran;
}

// "korvane-convert VERSION", the first line of --version.
std::string program_and_version() {
    WorkDir dir;
    const std::string version = run(dir, {"--version"}).out;
    return version.substr(0, version.find('\n'));
}

TEST(ModernE2e, EachTargetWritesItsFileFromAWordStar7Document) {
    WorkDir dir;
    dir.copy_from(fixtures + "SAMPLE7.WS", "SAMPLE7.WS");
    for (const char* target : {"text", "markdown", "html"}) {
        SCOPED_TRACE(target);
        const Ran ran = run(dir, {"--to", target, "-d", dir.path(), dir.file("SAMPLE7.WS")});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
    }
    EXPECT_EQ(dir.read("SAMPLE7.txt"), WorkDir::read_file(fixtures + "SAMPLE7.txt"));
    EXPECT_EQ(dir.read("SAMPLE7.md"), WorkDir::read_file(fixtures + "SAMPLE7.md"));
    // The page names its maker, as --version does; the rest is the golden page.
    std::string page = dir.read("SAMPLE7.html");
    const std::string generator =
        "<meta name=\"generator\" content=\"" + program_and_version() + "\">\n";
    const auto at = page.find(generator);
    ASSERT_NE(at, std::string::npos) << page.substr(0, 300);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">\n" + generator), std::string::npos);
    page.erase(at, generator.size());
    EXPECT_EQ(page, WorkDir::read_file(fixtures + "SAMPLE7.html"));
}

TEST(ModernE2e, TheHtmlPageHasTheLanguageGiven) {
    WorkDir dir;
    dir.write("brief.ws", ".op\r\nKurz.\r\n");
    const Ran ran = run(dir, {"--to", "html", "--lang=de-CH", "-o", "-", dir.file("brief.ws")});
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(ran.out.starts_with("<!DOCTYPE html>\n<html lang=\"de-CH\">\n")) << ran.out;
    EXPECT_TRUE(run(dir, {"--to", "html", "-o", "-", dir.file("brief.ws")})
                    .out.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n"));
    const Ran wrong = run(dir, {"--to", "html", "--lang=de\"x", "-o", "-", dir.file("brief.ws")});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("invalid language tag"), std::string::npos) << wrong.err;
}

TEST(ModernE2e, AWordStar4DocumentToStandardOutputWithoutRecordsOrEndOfText) {
    WorkDir dir;
    const Ran ran = run(dir, {"--to", "text", "-o", "-", corpus + "/PROJECT.WS"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, WorkDir::read_file(fixtures + "PROJECT.txt"));
    EXPECT_EQ(ran.out.find('\x1A'), std::string::npos);
    EXPECT_EQ(ran.out.find('\r'), std::string::npos);
    EXPECT_TRUE(ran.out.ends_with("feasible!\n"));
}

TEST(ModernE2e, CommentsAreKeptOnlyWhenAskedFor) {
    WorkDir dir;
    dir.write("note.ws", ".op\r\nText.\r\n..a remark\r\n");
    EXPECT_EQ(run(dir, {"--to", "text", "-o", "-", dir.file("note.ws")}).out, "Text.\n");
    EXPECT_EQ(run(dir, {"--to", "text", "--comments", "-o", "-", dir.file("note.ws")}).out,
              "Text.\n[Comment: a remark]\n");
}

TEST(ModernE2e, HeadersAreKeptOnlyWhenAskedFor) {
    WorkDir dir;
    dir.write("report.ws", ".op\r\n.he Chapter 1 - page #\r\nText.\r\n");
    EXPECT_EQ(run(dir, {"--to", "text", "-o", "-", dir.file("report.ws")}).out, "Text.\n");
    EXPECT_EQ(run(dir, {"--to", "text", "--headers", "-o", "-", dir.file("report.ws")}).out,
              "Chapter 1 - page\n\nText.\n");
}

TEST(ModernE2e, ADamagedBlockIsSkippedWithOneWarningAndTheTextKept) {
    WorkDir dir;
    std::string doc = WorkDir::read_file(fixtures + "SAMPLE7.WS");
    // After the header and the ".he" line: "Before ", then a block's start
    // whose counts do not agree.
    doc.insert(146, std::string("Before \x1D\x09\x00\x02", 11));
    dir.write("broken.ws", doc);
    const Ran ran =
        run(dir, {"--to", "markdown", "-o", dir.file("broken.md"), dir.file("broken.ws")});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "korvane-convert: " + dir.file("broken.ws") +
                           ": damaged WordStar block at byte 153; skipped\n");
    EXPECT_EQ(dir.read("broken.md"), "Before " + WorkDir::read_file(fixtures + "SAMPLE7.md"));
}

}  // namespace
}  // namespace korvane::e2e
