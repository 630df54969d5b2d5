// What the typed names can reach on a real host directory: nothing outside
// the directory the program was started in, no file written through a
// symbolic link, and never the input file, under whatever name it is given
// as the output (a case variant, an alias, a hard or symbolic link).
//
// Every test works in a fresh directory holding `start/`, the program's
// directory (drive C:), and `outside.txt` beside it, and compares the whole
// tree before and after the run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/console_rig.h"
#include "tests/support/host_program_rig.h"
#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

const std::string input_prompt = "        file to convert:";
const std::string output_prompt = "        Convert to file:";
const std::string input_filespec_error = "                  ===Filespec Error===";
const std::string output_filespec_error = "                ===Filespec Error===";

const std::string input_text = "Alpha\r\nBeta\r\n\r\n  Gamma\r\n\x1a";
// Its DOS-to-WordStar conversion, closed with 26 and bytes 0.
std::string converted() {
    std::string file = "Alpha\x8d\nBeta\r\n\r\n  Gamma\r\n\x1a";
    file.resize(128, '\0');
    return file;
}
const std::string secret = "outside the program's directory\n";

// One entry of the tree: a regular file with its bytes and inode, a
// symbolic link with its target, or a directory.
struct Node {
    char kind = '?';  // 'f', 'l', 'd'
    std::string content;
    ino_t inode = 0;
    friend bool operator==(const Node&, const Node&) = default;
};
using Tree = std::map<std::string, Node>;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Tree snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
        Node node;
        if (S_ISLNK(st.st_mode)) {
            node.kind = 'l';
            node.content = fs::read_symlink(entry.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            node.kind = 'd';
        } else {
            node.kind = 'f';
            node.content = read_bytes(entry.path());
            node.inode = st.st_ino;
        }
        tree[fs::relative(entry.path(), root).string()] = node;
    }
    return tree;
}

int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The program's directory with the input file and the things planted
// around it, and a file outside it.
struct Layout {
    TempDir root;
    fs::path start = root.path / "start";

    Layout() {
        fs::create_directory(start);
        root.write("outside.txt", secret);
        write("IN.TXT", input_text);
        write("KEEP.TXT", "keep me\r\n");
        write("another long name.txt", "another\r\n");
        fs::create_directory(start / "SUB");
        fs::create_hard_link(start / "IN.TXT", start / "HARD.TXT");
        fs::create_symlink("IN.TXT", start / "TOIN.TXT");
        fs::create_symlink("../outside.txt", start / "TOOUT.TXT");
        fs::create_symlink(root.path / "outside.txt", start / "ABSOUT.TXT");
        fs::create_symlink("../planted.txt", start / "DANGLE.TXT");
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(start / name, std::ios::binary) << bytes;
    }
    static std::string in_start(const std::string& name) { return "start/" + name; }
};

struct Outcome {
    int status = -1;
    Screen after_answer;  // what the user saw at the question after the answer
    int descriptors_leaked = 0;
    int restores = 0;
};

// Choice 1, then `input` at the first question; with `output` (not null)
// the output question is answered too. A refused answer is followed by
// giving up the dialogue; an accepted output name by the conversion and
// "x".
Outcome run(const Layout& layout, const std::string& input, const std::string* output,
            bool refused) {
    const int descriptors = open_descriptors();
    Outcome outcome;
    {
        HostProgramRig rig(layout.start.string());
        rig.keyboard.type("1\r").type(input + "\r");
        if (output != nullptr) rig.keyboard.type(*output + "\r");
        if (refused) {
            rig.keyboard.then([&] { outcome.after_answer = rig.screen(); });
            rig.keyboard.type(output != nullptr ? "\r\r" : "\r");
        }
        rig.keyboard.type("x\r");
        outcome.status = rig.run();
        outcome.restores = rig.video.restore_count();
        EXPECT_EQ(rig.keyboard.keys_left(), 0U);
    }
    outcome.descriptors_leaked = open_descriptors() - descriptors;
    return outcome;
}

// The answer refused with the Filespec Error and the same question again.
void expect_filespec_error(const Screen& screen, const std::string& prompt,
                           const std::string& answer, const std::string& message) {
    const int prompt_line = screen.cursor_row + 1;
    EXPECT_EQ(screen_line(screen, prompt_line - 3), prompt + answer);
    EXPECT_EQ(screen_line(screen, prompt_line - 2), message);
    EXPECT_EQ(screen_line(screen, prompt_line - 1), "");
    EXPECT_EQ(screen_line(screen, prompt_line), prompt);
}

void expect_ended_cleanly(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.restores, 1);
    EXPECT_EQ(outcome.descriptors_leaked, 0);
}

TEST(Security, NoInputAnswerOpensAFileOutsideOrThroughALink) {
    const std::vector<std::string> answers = {
        // Paths the name rules refuse.
        "../outside.txt", "..", "../x", "..\\outside.txt", "\\..\\x", "/etc/passwd",
        // Drives that are not ready or do not exist, and devices.
        "A:IN.TXT", "B:IN.TXT", "D:IN.TXT", "Z:IN.TXT", "KYBD:", "CAS1:", "COM1:", "COM2:",
        // Plain names of files that do not exist.
        "AUX", "NUL", "CON",
        // Symbolic links (to outside, to the input, to nothing), a directory.
        "TOOUT.TXT", "ABSOUT.TXT", "TOIN.TXT", "DANGLE.TXT", "SUB"};
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        Layout layout;
        const Tree before = snapshot(layout.root.path);
        const Outcome outcome = run(layout, answer, nullptr, true);
        expect_ended_cleanly(outcome);
        expect_filespec_error(outcome.after_answer, input_prompt, answer, input_filespec_error);
        EXPECT_EQ(snapshot(layout.root.path), before);
    }
}

TEST(Security, NoOutputAnswerReachesAFileOutsideNorTheInputFile) {
    Layout probe;
    const std::vector<std::string> answers = {
        // Paths and names the name rules refuse.
        "../OUT.TXT", "..", "../x", "..\\x", "\\..\\x", "/tmp/OUT.TXT",
        (probe.root.path / "outside.txt").string(), "Z:OUT.TXT",
        // Drives that are not ready, and devices.
        "A:OUT.TXT", "B:OUT.TXT", "D:OUT.TXT", "KYBD:", "CAS1:", "COM1:", "COM2:", "LPT1:",
        // Wildcards delete nothing.
        "K?EP.TXT", "*.TXT",
        // The input file under other names.
        "IN.TXT", "in.txt", "C:IN.TXT", "HARD.TXT", "hard.txt", "TOIN.TXT",
        // A directory.
        "SUB"};
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        Layout layout;
        const Tree before = snapshot(layout.root.path);
        const Outcome outcome = run(layout, "IN.TXT", &answer, true);
        expect_ended_cleanly(outcome);
        expect_filespec_error(outcome.after_answer, output_prompt, answer, output_filespec_error);
        EXPECT_EQ(snapshot(layout.root.path), before);
    }
}

// The output goes to a regular file inside the directory: a link at the
// name is replaced, never written through; device names without a colon
// and aliases are plain names of this directory.
TEST(Security, AnAcceptedOutputNameWritesARegularFileInsideTheDirectoryOnly) {
    struct Case {
        const char* answer;
        const char* written;  // the host name that then holds the output
    };
    const Case cases[] = {
        {"OUT.TXT", "OUT.TXT"},
        {"c:out.txt", "out.txt"},
        {"TOOUT.TXT", "TOOUT.TXT"},
        {"toout.txt", "TOOUT.TXT"},
        {"ABSOUT.TXT", "ABSOUT.TXT"},
        {"DANGLE.TXT", "DANGLE.TXT"},
        {"ANOTHE~1.TXT", "another long name.txt"},
        {"AUX", "AUX"},
        {"NUL", "NUL"},
        {"CON", "CON"},
        {"KYBD", "KYBD"},
        {"LPT1", "LPT1"},
        {"a\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Layout layout;
        Tree expected = snapshot(layout.root.path);
        const std::string answer = c.answer;
        const Outcome outcome = run(layout, "IN.TXT", &answer, false);
        expect_ended_cleanly(outcome);

        const Tree after = snapshot(layout.root.path);
        const std::string written = Layout::in_start(c.written);
        ASSERT_TRUE(after.count(written));
        expected[written] = Node{'f', converted(), after.at(written).inode};
        EXPECT_EQ(after, expected);
    }
}

// The input named by its alias: neither the alias again, in any case, nor
// its hard link may be the output.
TEST(Security, AnInputOpenedByItsAliasIsNeverTheOutput) {
    for (const char* output : {"MYLONG~1.TXT", "mylong~1.txt", "C:Mylong~1.Txt", "HARDLONG.TXT"}) {
        SCOPED_TRACE(output);
        Layout layout;
        layout.write("my long input.txt", input_text);
        fs::create_hard_link(layout.start / "my long input.txt", layout.start / "HARDLONG.TXT");
        const Tree before = snapshot(layout.root.path);
        const std::string answer = output;
        const Outcome outcome = run(layout, "MYLONG~1.TXT", &answer, true);
        expect_ended_cleanly(outcome);
        expect_filespec_error(outcome.after_answer, output_prompt, answer, output_filespec_error);
        EXPECT_EQ(snapshot(layout.root.path), before);
    }
}

}  // namespace
}  // namespace korvane
