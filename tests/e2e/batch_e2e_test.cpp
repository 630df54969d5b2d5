// korvane-convert as a user runs it: the built binary on files in a scratch
// directory, its exit status, standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string binary = KORVANE_CONVERT_BINARY;
const fs::path corpus = KORVANE_CORPUS;
const fs::path fixtures = fs::path(KORVANE_FIXTURES) / "batch";

constexpr int cannot_drop_status = 125;

struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct Launch {
    explicit Launch(std::vector<std::string> arguments, std::string input = {},
                    fs::path directory = {}, bool ordinary = false)
        : args(std::move(arguments)),
          stdin_bytes(std::move(input)),
          cwd(std::move(directory)),
          ordinary_permissions(ordinary) {}

    std::vector<std::string> args;
    std::string stdin_bytes;
    fs::path cwd;
    // Run without the power to ignore file permissions, as an ordinary
    // user does even when the tests run as root.
    bool ordinary_permissions = false;
    // Standard output is a pipe that the test reads, unless it is one whose
    // reader has gone, closed, or a file opened for writing (appending
    // when `stdout_appends`).
    enum class Output : std::uint8_t { pipe, broken_pipe, closed, file } output = Output::pipe;
    fs::path stdout_file;
    bool stdout_appends = false;
    rlim_t open_file_limit = 0;    // 0: the test's own
    rlim_t file_size_limit = 0;    // in bytes; 0: 256 MiB
    std::string program = binary;  // a path: korvane-convert, or a program that reads its output
};

// A running korvane-convert with pipes on its three standard streams.
class Process {
public:
    explicit Process(const Launch& launch) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0) {
            std::abort();
        }
        std::vector<std::string> words = {launch.program};
        words.insert(words.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (launch.output == Launch::Output::closed) ::close(1);
            if (launch.output == Launch::Output::file) {
                const int flags = O_WRONLY | O_CREAT | (launch.stdout_appends ? O_APPEND : O_TRUNC);
                const int fd = ::open(launch.stdout_file.c_str(), flags, 0644);
                if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
            }
            if (launch.open_file_limit != 0) {
                const rlimit files{launch.open_file_limit, launch.open_file_limit};
                if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(126);
            }
            if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
            // Started as a shell starts a command: no signal blocked or
            // ignored by the test; and a signal that dumps core leaves none.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s = 1; s < NSIG; ++s) {
                if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
            }
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            // A conversion that ran away must not fill the machine's disk.
            const rlim_t most =
                launch.file_size_limit != 0 ? launch.file_size_limit : rlim_t{256} << 20;
            const rlimit most_written{most, most};
            ::setrlimit(RLIMIT_FSIZE, &most_written);
            if (launch.ordinary_permissions && ::geteuid() == 0) {
                if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
                    ::_exit(cannot_drop_status);
                }
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
        if (launch.output == Launch::Output::broken_pipe) {
            ::close(stdout_);
            stdout_ = -1;
        }
        feeder_ = std::thread([fd = stdin_, bytes = launch.stdin_bytes] {
            ::signal(SIGPIPE, SIG_IGN);
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }

    pid_t pid() const { return pid_; }

    // Whether the process ends within `limit`; finish() still collects it.
    bool ends_within(std::chrono::seconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Result finish() {
        Result result;
        pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open_streams = stdout_ >= 0 ? 2 : 1;
        while (open_streams > 0) {
            ::poll(fds, 2, -1);
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[65536];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_streams;
                }
            }
        }
        feeder_.join();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::thread feeder_;
};

Result run(const Launch& launch) {
    return Process(launch).finish();
}
Result run(std::vector<std::string> args) {
    return run(Launch{std::move(args)});
}

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "korvane-convert-e2e-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() {
        // Permissions taken away by a test must not stop the clean-up.
        for (const auto& entry : fs::recursive_directory_iterator(path_)) {
            if (!entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        fs::remove_all(path_);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* hint = "Try 'korvane-convert --help' for more information.\n";

TEST(BatchE2e, UsageErrorsExitTwoWithAHintAndWriteNothing) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "a\r\n");
    write_file(dir / "a.doc", "b\r\n");
    fs::create_directory(dir / "out");
    const struct {
        std::vector<std::string> args;
        std::string first_line;
    } cases[] = {
        {{},
         "korvane-convert: no conversion given: use --to wordstar, ventura, text, markdown, "
         "html, docx, odt, rtf, printed or pdf\n"},
        {{"--to", "ps", "-o", dir / "x", dir / "a.txt"},
         "korvane-convert: unknown conversion 'ps' (choose wordstar, ventura, text, markdown, "
         "html, docx, odt, rtf, printed or pdf)\n"},
        {{"--to", "printed", "--paper=a4", "-o", dir / "x", dir / "a.txt"},
         "korvane-convert: --paper goes with --to pdf only\n"},
        {{"--to", "ventura", "--comments", "-o", dir / "x", dir / "a.txt"},
         "korvane-convert: --comments goes with --to text, markdown, html, docx, odt or rtf\n"},
        {{"--to", "wordstar", dir / "a.txt"},
         "korvane-convert: no output given: use -o FILE for one input or -d DIR\n"},
        {{"--to", "wordstar", "-o", dir / "x", dir / "a.txt", dir / "a.doc"},
         "korvane-convert: -o takes one input file; use -d DIR for several\n"},
        // A usage error makes no output directory.
        {{"--to", "wordstar", "-d", dir / "not-made", "-j", "none", dir / "a.txt"},
         "korvane-convert: invalid number of jobs 'none' (give a whole number from 1 to 4096)\n"},
        {{"--to", "wordstar", "-d", dir / "not-made", "--include=*.TXT", dir / "a.txt"},
         "korvane-convert: --include and --exclude go with -r only\n"},
        {{"--to", "wordstar", "--bogus", "-o", dir / "x", dir / "a.txt"},
         "korvane-convert: unrecognised option '--bogus'\n"},
    };
    for (const auto& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.first_line;
        EXPECT_EQ(result.err, c.first_line + hint);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.doc", "a.txt", "out"}));
    EXPECT_TRUE(names_in(dir / "out").empty());
}

TEST(BatchE2e, HelpAndVersionGoToStandardOutput) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: korvane-convert --to TARGET -o OUTPUT FILE\n"));
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("korvane-convert 1.0.0\nCopyright (C) ")) << version.out;
    EXPECT_NE(version.out.find("\nLicense MIT: "), std::string::npos) << version.out;
    EXPECT_TRUE(version.out.ends_with("\nThere is NO WARRANTY, to the extent permitted by law.\n"))
        << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(BatchE2e, KnownDocumentsGiveTheirKnownOutputs) {
    ScratchDirectory dir;
    const Result ventura = run({"--to", "ventura", "-q", "-d", dir.path(), corpus / "PROJECT.WS",
                                corpus / "SAMPLE.WS", corpus / "NEST.WS"});
    EXPECT_EQ(ventura.status, 0) << ventura.err;
    EXPECT_EQ(ventura.err, "");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"NEST.txt", "PROJECT.txt", "SAMPLE.txt"}));
    for (const char* name : {"PROJECT", "SAMPLE", "NEST"}) {
        EXPECT_EQ(read_file(dir / (std::string(name) + ".txt")),
                  read_file(fixtures / (std::string(name) + ".ventura")))
            << name;
    }
    const Result wordstar =
        run({"--to", "wordstar", "-o", dir / "proj.ws", corpus / "PROJ-ASC.TXT"});
    EXPECT_EQ(wordstar.status, 0) << wordstar.err;
    EXPECT_EQ(read_file(dir / "proj.ws"), read_file(fixtures / "PROJ-ASC.wordstar"));
}

TEST(BatchE2e, StandardInputAndOutputAsDash) {
    ScratchDirectory dir;
    const std::string expected = read_file(fixtures / "PROJ-ASC.wordstar");
    const std::string text = read_file(corpus / "PROJ-ASC.TXT");

    const Result piped = run(Launch{{"--to", "wordstar", "-o", "-", "-"}, text});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);

    const Result to_stdout = run({"--to", "wordstar", "-o", "-", corpus / "PROJ-ASC.TXT"});
    EXPECT_EQ(to_stdout.out, expected);

    const Result from_stdin = run(Launch{{"--to", "wordstar", "-o", dir / "out.ws", "-"}, text});
    EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(read_file(dir / "out.ws"), expected);
}

// The zip packages stream: the same bytes into a file, a folder and a
// pipe, named with each target's suffix; a reader that goes away is told.
TEST(BatchE2e, TheWordProcessorTargetsWriteTheirPackagesToFilesFoldersAndPipes) {
    const std::string document = read_file(corpus / "SAMPLE.WS");
    for (const std::string target : {"docx", "odt"}) {
        SCOPED_TRACE(target);
        ScratchDirectory dir;
        const Result to_file =
            run({"--to", target, "-o", dir / ("out." + target), corpus / "SAMPLE.WS"});
        EXPECT_EQ(to_file.status, 0) << to_file.err;
        const std::string package = read_file(dir / ("out." + target));
        EXPECT_EQ(package.substr(0, 4), std::string("PK\3\4", 4));

        const Result to_stdout = run({"--to", target, "-o", "-", corpus / "SAMPLE.WS"});
        EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
        EXPECT_EQ(to_stdout.out, package) << "standard output gets other bytes";
        // As a filter, the same but for the title, "standard input".
        const Result piped = run(Launch{{"--to", target}, document});
        EXPECT_EQ(piped.status, 0) << piped.err;
        // A whole package: it ends with its central directory's end.
        ASSERT_GE(piped.out.size(), 22u);
        EXPECT_EQ(piped.out.substr(0, 4), std::string("PK\3\4", 4));
        EXPECT_EQ(piped.out.substr(piped.out.size() - 22, 4), std::string("PK\5\6", 4));

        const Result folder =
            run({"--to", target, "-d", dir / "out", corpus / "SAMPLE.WS", corpus / "BOLD.WS"});
        EXPECT_EQ(folder.status, 0) << folder.err;
        EXPECT_EQ(read_file(dir / ("out/SAMPLE." + target)), package);
        EXPECT_TRUE(fs::exists(dir / ("out/BOLD." + target)));

        std::string text;
        for (int i = 0; text.size() < 4 << 20; ++i) {
            text += "Line " + std::to_string(i * 7919 % 100003) + " of a long document.\r\n";
        }
        Launch broken{{"--to", target, "-o", "-", "-"}, text};
        broken.output = Launch::Output::broken_pipe;
        const Result on_broken = run(broken);
        EXPECT_EQ(on_broken.status, 1);
        EXPECT_EQ(on_broken.err, "korvane-convert: standard output: Broken pipe\n");
    }
}

// The printed pages: into a folder as NAME.prn, to standard output the same
// bytes, as a filter too; pages of WordStar's 66 lines, a form feed
// between two.
TEST(BatchE2e, ThePrintedPagesGoToFilesFoldersAndPipes) {
    ScratchDirectory dir;
    const Result folder = run(
        {"--to", "printed", "-q", "-d", dir / "out", corpus / "PROJECT.WS", corpus / "SAMPLE.WS"});
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"PROJECT.prn", "SAMPLE.prn"}));
    const std::string pages = read_file(dir / "out/PROJECT.prn");
    std::size_t start = 0;
    int count = 0;
    for (;;) {
        const std::size_t feed = pages.find('\f', start);
        const std::string page = pages.substr(start, feed - start);
        EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 66) << "page " << count + 1;
        ++count;
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    EXPECT_GT(count, 1);
    EXPECT_TRUE(pages.ends_with("\n"));

    const Result to_stdout = run({"--to", "printed", "-o", "-", corpus / "PROJECT.WS"});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, pages);
    const Result piped = run(Launch{{"--to", "printed"}, read_file(corpus / "PROJECT.WS")});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, pages);
}

TEST(BatchE2e, AMissingInputFailsAloneAndTheOthersConvert) {
    ScratchDirectory dir;
    write_file(dir / "one.txt", "One\r\n");
    write_file(dir / "two.txt", "Two\r\n\x1a");
    fs::create_directory(dir / "out");
    const Result result = run(Launch{
        {"--to", "wordstar", "-d", "out", "one.txt", "gone.txt", "two.txt"}, {}, dir.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "korvane-convert: gone.txt: File not found\n"
              "korvane-convert: 2 converted, 1 failed\n");
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"one.ws", "two.ws"}));
    std::string two = "Two\r\n\x1a";
    two.resize(128, '\0');
    EXPECT_EQ(read_file(dir / "out/two.ws"), two);
}

TEST(BatchE2e, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    ScratchDirectory dir;
    const std::string text = "Some text\r\nto keep.\r\n\x1a";
    write_file(dir / "doc.txt", text);
    fs::create_symlink("doc.txt", dir / "link.txt");
    fs::create_hard_link(dir / "doc.txt", dir / "hard.ws");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--to", "wordstar", "-o", "doc.txt", "doc.txt"},
         "korvane-convert: doc.txt: output doc.txt is the input file\n"},
        {{"--to", "wordstar", "-o", "link.txt", "doc.txt"},
         "korvane-convert: doc.txt: output link.txt is the input file\n"},
        {{"--to", "wordstar", "-d", ".", "hard.txt", "doc.txt"},
         "korvane-convert: hard.txt: output ./hard.ws is the input file doc.txt\n"
         "korvane-convert: 1 converted, 1 failed\n"},
        {{"--to", "wordstar", "-d", ".", "--suffix", ".txt", "link.txt"},
         "korvane-convert: link.txt: output ./link.txt is the input file\n"},
    };
    write_file(dir / "hard.txt", "other\r\n");
    for (const auto& c : cases) {
        const Result result = run(Launch{c.args, {}, dir.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(read_file(dir / "doc.txt"), text);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    // doc.txt itself went to doc.ws in the same run as the refused hard.txt.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"doc.txt", "doc.ws", "hard.txt", "hard.ws", "link.txt"}));
}

TEST(BatchE2e, AnExistingOutputIsReplacedWholeAndALinkThereIsNotWrittenThrough) {
    ScratchDirectory dir;
    write_file(dir / "in.txt", "new\r\n\x1a");
    write_file(dir / "old.ws", std::string(1000, 'x'));
    write_file(dir / "target", "the target of a link");
    fs::create_symlink("target", dir / "link.ws");
    for (const char* output : {"old.ws", "link.ws"}) {
        const Result result =
            run(Launch{{"--to", "wordstar", "-o", output, "in.txt"}, {}, dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        std::string expected = "new\r\n\x1a";
        expected.resize(128, '\0');
        EXPECT_EQ(read_file(dir / output), expected);
    }
    EXPECT_FALSE(fs::is_symlink(dir / "link.ws"));
    EXPECT_EQ(read_file(dir / "target"), "the target of a link");
}

TEST(BatchE2e, UnwritableDirectoryAndUnreadableInputAreReportedPerFile) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "a\r\n");
    write_file(dir / "secret.txt", "b\r\n");
    fs::permissions(dir / "secret.txt", fs::perms::none);
    fs::create_directory(dir / "locked");
    fs::create_directory(dir / "open");
    write_file(dir / "locked/a.ws", "kept");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);

    Launch launch{{"--to", "wordstar", "-d", "locked", "a.txt"}, {}, dir.path(), true};
    const Result locked = run(launch);
    if (locked.status == cannot_drop_status) GTEST_SKIP() << "cannot run without root's powers";
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "korvane-convert: locked/a.ws: Permission denied\n");
    EXPECT_EQ(read_file(dir / "locked/a.ws"), "kept");
    EXPECT_EQ(names_in(dir / "locked"), std::vector<std::string>{"a.ws"});

    launch.args = {"--to", "wordstar", "-d", "open", "secret.txt", "a.txt"};
    const Result secret = run(launch);
    EXPECT_EQ(secret.status, 1);
    EXPECT_EQ(secret.err,
              "korvane-convert: secret.txt: Permission denied\n"
              "korvane-convert: 1 converted, 1 failed\n");
    EXPECT_EQ(names_in(dir / "open"), std::vector<std::string>{"a.ws"});

    // An output directory that cannot be made.
    launch.args = {"--to", "wordstar", "-d", "locked/new/md", "a.txt"};
    const Result unmade = run(launch);
    EXPECT_EQ(unmade.status, 1);
    EXPECT_EQ(unmade.err, "korvane-convert: locked/new/md: Permission denied\n");
    EXPECT_EQ(names_in(dir / "locked"), std::vector<std::string>{"a.ws"});
}

TEST(BatchE2e, AFolderGivesTheSameFilesWithOneAndWithFourWorkers) {
    ScratchDirectory dir;
    fs::create_directory(dir / "docs");
    // Pieces of a real document cut anywhere: toggles left open, lines cut
    // short, files without their end-of-text byte.
    const std::string document = read_file(corpus / "PROJECT.WS");
    std::vector<std::string> args = {"--to", "ventura", "-q"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 48; ++i) {
        const std::string name = "piece" + std::to_string(i) + ".ws";
        const std::size_t start = i * 997 % document.size();
        write_file(dir.path() / "docs" / name, document.substr(start, 1 + i * 1231));
        args.push_back(dir.path() / "docs" / name);
        names.push_back("piece" + std::to_string(i) + ".txt");
    }
    std::sort(names.begin(), names.end());
    for (const char* workers : {"1", "4"}) {
        fs::create_directory(dir / workers);
        std::vector<std::string> with = args;
        with.insert(with.end(), {"-j", workers, "-d", dir / workers});
        const Result result = run(with);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(names_in(dir / workers), names);
    }
    for (const auto& name : names) {
        EXPECT_EQ(read_file(dir.path() / "1" / name), read_file(dir.path() / "4" / name)) << name;
    }
}

// Whether the process has a file open in `directory` (by the name the
// system gives it, which for a file of no name is "DIRECTORY/#N (deleted)").
bool has_file_open_in(pid_t pid, const fs::path& directory) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.parent_path() == directory) return true;
    }
    return false;
}

TEST(BatchE2e, AnInterruptedConversionLeavesNoTemporaryFile) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        ScratchDirectory dir;
        // A pipe that never ends holds the conversion in the middle of its input.
        ASSERT_EQ(::mkfifo((dir / "endless").c_str(), 0600), 0);
        fs::create_directory(dir / "out");
        if (replacing) write_file(dir / "out/doc.ws", "the output of an earlier run");
        Process process(Launch{{"--to", "wordstar", "-o", dir / "out/doc.ws", dir / "endless"}});
        const int writer = ::open((dir / "endless").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "Some text\r\n", 11), 11);
        // A new output has no name until it is complete; one that replaces
        // a file has its temporary name beside it.
        const auto under_way = [&] {
            return replacing ? names_in(dir / "out").size() == 2
                             : has_file_open_in(process.pid(), dir / "out");
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!under_way() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(under_way()) << "the output was never opened";
        if (replacing) {
            EXPECT_TRUE(names_in(dir / "out")[0].starts_with(".doc.ws."));
        } else {
            EXPECT_TRUE(names_in(dir / "out").empty());
        }
        ::kill(process.pid(), SIGTERM);
        const Result result = process.finish();
        ::close(writer);
        EXPECT_EQ(result.status, 128 + SIGTERM);
        if (replacing) {
            EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"doc.ws"});
            EXPECT_EQ(read_file(dir / "out/doc.ws"), "the output of an earlier run");
        } else {
            EXPECT_TRUE(names_in(dir / "out").empty());
        }
    }
}

TEST(BatchE2e, AnOutputOverTheFileSizeLimitFailsAndLeavesNothing) {
    std::string text;
    for (int line = 0; line < 4000; ++line) text += "A line of DOS text to convert.\r\n";
    // An input of unknown size (a pipe) has its blocks written on a thread
    // of their own.
    for (const char* target : {"wordstar", "ventura", "text", "markdown", "html"}) {
        for (const auto& [replacing, piped] : {std::pair{false, false}, std::pair{true, false},
                                               std::pair{false, true}, std::pair{true, true}}) {
            SCOPED_TRACE(std::string(target) + (replacing ? ", replacing a file" : ", a new file") +
                         (piped ? ", from a pipe" : ""));
            ScratchDirectory dir;
            write_file(dir / "in.txt", text);
            if (replacing) write_file(dir / "old.txt", "the output of an earlier run");
            Launch launch{{"--to", target, "-q", "-o", "old.txt", piped ? "-" : "in.txt"},
                          piped ? text : std::string(),
                          dir.path()};
            launch.file_size_limit = 16 << 10;
            const Result result = run(launch);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "korvane-convert: old.txt: File too large\n");
            if (replacing) {
                EXPECT_EQ(read_file(dir / "old.txt"), "the output of an earlier run");
                EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.txt", "old.txt"}));
            } else {
                EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.txt"});
            }
        }
    }
}

// Every signal that ends a process by default and can be caught ends a
// conversion as SIGTERM does: the temporary output removed, the old file
// kept, the program dead of that very signal. (SIGPIPE and SIGXFSZ are
// write errors here; the crash signals stay crashes.)
TEST(BatchE2e, EverySignalThatEndsTheProgramRemovesItsTemporaryFile) {
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGTERM,
                                SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    for (const int signal_number : signals) {
        SCOPED_TRACE("signal " + std::to_string(signal_number) + " (" + strsignal(signal_number) +
                     ")");
        ScratchDirectory dir;
        ASSERT_EQ(::mkfifo((dir / "endless").c_str(), 0600), 0);
        fs::create_directory(dir / "out");
        write_file(dir / "out/doc.ws", "the output of an earlier run");
        Process process(Launch{{"--to", "wordstar", "-o", dir / "out/doc.ws", dir / "endless"}});
        const int writer = ::open((dir / "endless").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "Some text\r\n", 11), 11);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (names_in(dir / "out").size() < 2 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(names_in(dir / "out").size(), 2u) << "the temporary output never appeared";
        ::kill(process.pid(), signal_number);
        const bool ended = process.ends_within(std::chrono::seconds(20));
        if (!ended) ::kill(process.pid(), SIGKILL);
        const Result result = process.finish();
        ::close(writer);
        EXPECT_TRUE(ended) << "the signal did not end the program";
        EXPECT_EQ(result.status, 128 + signal_number);
        EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"doc.ws"});
        EXPECT_EQ(read_file(dir / "out/doc.ws"), "the output of an earlier run");
    }
}

TEST(BatchE2e, HelpAndVersionReportAFailedWrite) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        Launch full{{option}};
        full.output = Launch::Output::file;
        full.stdout_file = "/dev/full";
        const Result on_full = run(full);
        EXPECT_EQ(on_full.status, 1);
        EXPECT_EQ(on_full.err, "korvane-convert: write error: No space left on device\n");
        Launch closed{{option}};
        closed.output = Launch::Output::closed;
        const Result on_closed = run(closed);
        EXPECT_EQ(on_closed.status, 1);
        EXPECT_EQ(on_closed.err, "korvane-convert: write error: Bad file descriptor\n");
    }
}

TEST(BatchE2e, NamesOfTheProgramsOwnOutputAreWrittenIntoLikeDash) {
    ScratchDirectory dir;
    const std::string expected = read_file(fixtures / "PROJ-ASC.wordstar");
    fs::create_symlink("/proc/self/fd/1", dir / "to-stdout");
    for (const std::string& output :
         {std::string("/dev/fd/1"), std::string("/proc/self/fd/1"), dir / "to-stdout"}) {
        SCOPED_TRACE(output);
        write_file(dir / "redirected", "before\n");
        Launch launch{{"--to", "wordstar", "-o", output, corpus / "PROJ-ASC.TXT"}};
        launch.output = Launch::Output::file;
        launch.stdout_file = dir / "redirected";
        launch.stdout_appends = true;
        const Result result = run(launch);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir / "redirected"), "before\n" + expected);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "to-stdout"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"redirected", "to-stdout"}));
}

TEST(BatchE2e, AFailedStandardOutputSaysWhatHappened) {
    std::string text;
    while (text.size() < 4 << 20) text += "A line of text to fill a pipe that nobody reads.\r\n";
    Launch broken{{"--to", "wordstar", "-o", "-", "-"}, text};
    broken.output = Launch::Output::broken_pipe;
    const Result on_broken = run(broken);
    EXPECT_EQ(on_broken.status, 1);
    EXPECT_EQ(on_broken.err, "korvane-convert: standard output: Broken pipe\n");

    ScratchDirectory dir;
    write_file(dir / "in.txt", "Kept as it is.\r\n");
    Launch closed{{"--to", "wordstar", "-o", "-", dir / "in.txt"}};
    closed.output = Launch::Output::closed;
    const Result on_closed = run(closed);
    EXPECT_EQ(on_closed.status, 1);
    EXPECT_EQ(on_closed.err, "korvane-convert: standard output: Bad file descriptor\n");
    EXPECT_EQ(read_file(dir / "in.txt"), "Kept as it is.\r\n");
}

TEST(BatchE2e, NamesWithControlCharactersAreQuotedInMessages) {
    ScratchDirectory dir;
    fs::create_directory(dir / "out");
    write_file(dir / "ok.txt", "ok\r\n");
    const Result result = run(Launch{
        {"--to", "wordstar", "-d", "out", "gone\n.txt", "\x1b[2Jx.txt", "ok.txt"}, {}, dir.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "korvane-convert: 'gone'$'\\n''.txt': File not found\n"
              "korvane-convert: $'\\033''[2Jx.txt': File not found\n"
              "korvane-convert: 1 converted, 2 failed\n");
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"ok.ws"});
}

TEST(BatchE2e, ALowOpenFileLimitFailsNoFile) {
    ScratchDirectory dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    std::vector<std::string> args = {"--to", "wordstar", "-j", "64", "-d", dir / "out"};
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "doc" + std::to_string(100 + i);
        write_file(dir / ("in/" + name + ".txt"), std::string(300'000, 'x') + "\r\n");
        args.push_back(dir / ("in/" + name + ".txt"));
        expected.push_back(name + ".ws");
    }
    Launch launch{args};
    launch.open_file_limit = 24;
    const Result result = run(launch);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "korvane-convert: 100 converted, 0 failed\n");
    EXPECT_EQ(names_in(dir / "out"), expected);
}

// korvane-convert converting a named pipe that the test writes into, with
// its standard error on a terminal of type `term`: a pseudo-terminal whose
// other side the test reads byte for byte and types into.
class OnTerminal {
public:
    OnTerminal(const std::vector<std::string>& arguments, const std::string& term) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
        const std::string slave = ::ptsname(master_);
        const winsize size{25, 80, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
        std::vector<std::string> words = {binary};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A session of its own, with the terminal as its controlling one,
            // so that a typed Ctrl+C reaches it as SIGINT.
            ::setsid();
            const int terminal = ::open(slave.c_str(), O_RDWR);
            const int nothing = ::open("/dev/null", O_RDWR);
            if (terminal < 0 || nothing < 0) ::_exit(126);
            ::dup2(nothing, 0);
            ::dup2(nothing, 1);
            ::dup2(terminal, 2);
            ::setenv("TERM", term.c_str(), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        ::close(master_);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // Reads what the program writes until `text` has come (true) or the
    // time limit has passed.
    bool read_until(std::string_view text) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bytes_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > limit) return false;
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;  // the program has gone
            bytes_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void type(std::string_view keys) const {
        if (::write(master_, keys.data(), keys.size()) != std::ssize(keys)) std::abort();
    }
    // The exit status, or 128 + the signal that ended it; what is left to
    // read is read first.
    int finish() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        for (;;) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes_.append(buffer, static_cast<std::size_t>(n));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& bytes() const { return bytes_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string bytes_;
};

bool has_terminal_description(const std::string& term) {
    const std::string entry = term.substr(0, 1) + "/" + term;
    return fs::exists("/lib/terminfo/" + entry) || fs::exists("/usr/share/terminfo/" + entry);
}

TEST(BatchE2e, ADumbTerminalGetsABarWithoutEscapeSequences) {
    if (!has_terminal_description("dumb")) GTEST_SKIP() << "no terminal description for dumb";
    ScratchDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "slow").c_str(), 0600), 0);
    OnTerminal program({"--to", "wordstar", "-o", dir / "out.ws", dir / "slow"}, "dumb");
    const int writer = ::open((dir / "slow").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "Some text\r\n", 11), 11);
    ASSERT_TRUE(program.read_until("0 B")) << program.bytes();
    ASSERT_EQ(::write(writer, "more\r\n", 6), 6);
    ::close(writer);
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.bytes().find('\x1b'), std::string::npos) << program.bytes();
    EXPECT_EQ(program.bytes().front(), '\r');
    EXPECT_EQ(program.bytes().back(), '\r');  // blanks over the bar, then back
}

TEST(BatchE2e, CtrlCTakesTheBarOffTheLineBeforeTheProgramEnds) {
    if (!has_terminal_description("xterm")) GTEST_SKIP() << "no terminal description for xterm";
    ScratchDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "slow").c_str(), 0600), 0);
    fs::create_directory(dir / "out");
    OnTerminal program({"--to", "wordstar", "-o", dir / "out/doc.ws", dir / "slow"}, "xterm");
    const int writer = ::open((dir / "slow").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "Some text\r\n", 11), 11);
    ASSERT_TRUE(program.read_until("0 B")) << program.bytes();
    program.type("\x03");
    EXPECT_EQ(program.finish(), 128 + SIGINT);
    ::close(writer);
    const std::string& bytes = program.bytes();
    EXPECT_TRUE(bytes.ends_with("\r\x1b[K")) << bytes;
    EXPECT_TRUE(names_in(dir / "out").empty());
}

TEST(BatchE2e, ATreeIsMirroredWithItsFailuresToldInOrder) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/1987/letters");
    fs::create_directories(dir / "archive/locked");
    fs::create_directory(dir / "out");
    const std::string text = read_file(corpus / "PROJ-ASC.TXT");
    write_file(dir / "archive/1987/letters/mum.txt", text);
    write_file(dir / "archive/1987/notes.txt", "Notes\n");  // Unix text
    write_file(dir / "archive/locked/secret.txt", text);
    write_file(dir / "archive/readme.txt", text);
    write_file(dir / "archive/.profile", text);
    fs::create_symlink("readme.txt", dir / "archive/again.txt");
    fs::permissions(dir / "archive/locked", fs::perms::none);

    Launch launch{{"--to", "wordstar", "-r", "-d", "out", "archive"}, {}, dir.path(), true};
    const Result result = run(launch);
    if (result.status == cannot_drop_status) GTEST_SKIP() << "cannot run without root's powers";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "korvane-convert: archive/1987/notes.txt: warning: its lines end in a line feed "
              "alone (Unix text), which does not end a line here: --lf reads it as a line end\n"
              "korvane-convert: archive/locked: Permission denied\n"
              "korvane-convert: 3 converted, 1 failed\n");
    const std::string expected = read_file(fixtures / "PROJ-ASC.wordstar");
    EXPECT_EQ(read_file(dir / "out/archive/1987/letters/mum.ws"), expected);
    EXPECT_EQ(read_file(dir / "out/archive/readme.ws"), expected);
    EXPECT_TRUE(fs::exists(dir / "out/archive/1987/notes.ws"));
    EXPECT_EQ(names_in(dir / "out/archive"), (std::vector<std::string>{"1987", "readme.ws"}));

    // -q: the failure still, no warning.
    launch.args = {"--to", "wordstar", "-q", "-r", "-d", "out", "archive/1987", "archive/locked"};
    const Result quiet = run(launch);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "korvane-convert: archive/locked: Permission denied\n");
    EXPECT_EQ(names_in(dir / "out/1987"), (std::vector<std::string>{"letters", "notes.ws"}));

    // With --lf the Unix text is DOS text, and nothing to warn of.
    launch.args = {"--to", "wordstar", "--lf", "-r", "-d", "out", "archive/1987"};
    const Result unix_text = run(launch);
    EXPECT_EQ(unix_text.status, 0) << unix_text.err;
    EXPECT_EQ(unix_text.err, "korvane-convert: 2 converted, 0 failed\n");
    std::string notes = "Notes\r\n\r\n\x1a";
    notes.resize(128, '\0');
    EXPECT_EQ(read_file(dir / "out/1987/notes.ws"), notes);
}

// ---- --info

// jq's path, or nothing when it is not installed.
std::optional<std::string> jq_path() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t colon = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, colon - start)) / "jq";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = colon + 1;
    }
    return {};
}

// jq with `filter` over `lines`, which must all parse.
std::string jq(const std::string& program, const std::string& filter, const std::string& lines) {
    Launch launch{{"-r", filter}, lines};
    launch.program = program;
    const Result result = run(launch);
    EXPECT_EQ(result.status, 0) << "jq " << filter << ": " << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
}

std::size_t lines_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A tree of every kind of file --info tells apart, read with -r, one core
// and many, and every line read by jq.
TEST(BatchE2e, InfoTellsWhatEachFileOfATreeIs) {
    const auto program = jq_path();
    if (!program) GTEST_SKIP() << "jq is missing (.ci/install-deps installs it)";
    ScratchDirectory dir;
    for (const char* folder : {"archive", "archive/ws4", "archive/ws7", "archive/text",
                               "archive/bin", "archive/names"}) {
        fs::create_directory(dir / folder);
    }
    fs::copy_file(corpus / "SAMPLE.WS", dir / "archive/ws4/SAMPLE.WS");
    fs::copy_file(fs::path(KORVANE_FIXTURES) / "modern/SAMPLE7.WS", dir / "archive/ws7/SAMPLE7.WS");
    write_file(dir / "archive/text/utf8.txt",
               "caf\xC3\xA9 au lait\r\nsecond line\r\n\r\nnew one\r\n");
    write_file(dir / "archive/text/cp437.txt", "caf\x82 cr\x8Ame\r\n");
    write_file(dir / "archive/text/utf16.txt", std::string("\xFF\xFEH\0i\0\r\0\n\0", 10));
    std::string program_bytes =
        "\x7F"
        "ELF\x02\x01\x01";
    for (int i = 0; i < 200; ++i) program_bytes += std::string("\x00\x00\x02\x13\x90", 5);
    write_file(dir / "archive/bin/program", program_bytes);
    const std::string odd_name = "new\nline\xFF.txt";
    write_file(dir / ("archive/names/" + odd_name), "x\r\n");
    write_file(dir / "archive/.hidden", "left out\r\n");

    const Result result = run(Launch{{"--info", "-r", "archive"}, {}, dir.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines_in(result.out), 7u) << result.out;
    // Each line is one JSON object: jq gives one compact line back for it.
    EXPECT_EQ(lines_in(jq(*program, "tojson", result.out)), 7u);
    EXPECT_EQ(jq(*program, "[.file, .format, .version // \"-\"] | @tsv", result.out),
              "archive/bin/program\tbinary\t-\n"
              "archive/names/new\\nline\xC2\xA0.txt\ttext-utf8\t-\n"
              "archive/text/cp437.txt\ttext-cp437\t-\n"
              "archive/text/utf16.txt\ttext-utf16\t-\n"
              "archive/text/utf8.txt\ttext-utf8\t-\n"
              "archive/ws4/SAMPLE.WS\twordstar-3-4\t-\n"
              "archive/ws7/SAMPLE7.WS\twordstar-5-7\t7.0\n");
    EXPECT_EQ(jq(*program, "select(.format==\"binary\") | .file", result.out),
              "archive/bin/program\n");
    // The one name that is not UTF-8 has its bytes beside it.
    std::string hex;
    for (const char c : "archive/names/" + odd_name) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    EXPECT_EQ(jq(*program, "select(.file_bytes) | .file_bytes", result.out), hex + "\n");
    EXPECT_EQ(jq(*program,
                 "select(.file | endswith(\"utf8.txt\")) | [.bytes, .words, .paragraphs] | @csv",
                 result.out),
              "39,7,3\n");
    EXPECT_EQ(jq(*program,
                 "select(.format==\"wordstar-5-7\") | [.notes, .comments, .damaged_blocks] | @csv",
                 result.out),
              "2,2,0\n");
    // UTF-16 is told of once: its bytes 0 are what it is.
    EXPECT_EQ(jq(*program, "select(.format==\"text-utf16\") | .warnings[]", result.out),
              "starts with a UTF-16 byte-order mark: it is not 8-bit text\n");

    // The same lines in the same order on one worker and on many.
    for (const char* jobs : {"1", "8"}) {
        const Result again = run(Launch{{"--info", "-j", jobs, "-r", "archive"}, {}, dir.path()});
        EXPECT_EQ(again.out, result.out) << jobs;
    }
    // Nothing was written.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"archive"}));
    EXPECT_EQ(names_in(dir / "archive"),
              (std::vector<std::string>{".hidden", "bin", "names", "text", "ws4", "ws7"}));
}

TEST(BatchE2e, InfoTellsFilesThatCannotBeReadAsAConversionDoes) {
    ScratchDirectory dir;
    write_file(dir / "one.txt", "One\r\n");
    write_file(dir / "locked.txt", "Two\r\n");
    fs::create_directory(dir / "folder");
    fs::permissions(dir / "locked.txt", fs::perms::none);
    Launch launch{
        {"--info", "one.txt", "gone.ws", "locked.txt", "folder", "one.txt"}, {}, dir.path(), true};
    const Result result = run(launch);
    if (result.status == cannot_drop_status) GTEST_SKIP() << "cannot run without root's powers";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "korvane-convert: gone.ws: File not found\n"
              "korvane-convert: locked.txt: Permission denied\n"
              "korvane-convert: folder: Is a directory\n");
    const std::string line =
        R"({"file":"one.txt","format":"text-utf8","bytes":5,"words":1,"paragraphs":1,)"
        R"("notes":0,"comments":0,"damaged_blocks":0,"warnings":[]})"
        "\n";
    EXPECT_EQ(result.out, line + line);

    // Standard input, as "-" or as no FILE at all.
    for (const auto& args :
         {std::vector<std::string>{"--info", "-"}, std::vector<std::string>{"--info"}}) {
        const Result piped = run(Launch{args, "One\r\n"});
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, R"({"file":"-")" + line.substr(line.find(',')));
    }

    // --info writes nothing: no output name to go with it.
    for (const auto& args : {std::vector<std::string>{"--info", "-o", "x", "one.txt"},
                             std::vector<std::string>{"--info", "-d", ".", "one.txt"}}) {
        const Result refused = run(Launch{args, {}, dir.path()});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "korvane-convert: --info converts nothing: it takes no -o or -d\n" +
                                   std::string(hint));
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "x"));
}

// The WordStar 7 documents of a real installation, where they are at hand
// (../shared/corpus/ws7 beside the source tree; never copied into it).
TEST(BatchE2e, InfoReadsRealWordStar7Documents) {
    const fs::path real =
        fs::path(KORVANE_FIXTURES).parent_path().parent_path().parent_path() / "shared/corpus/ws7";
    if (!fs::exists(real / "TEST.WS")) GTEST_SKIP() << real << " is missing: nothing to read";
    const auto program = jq_path();
    if (!program) GTEST_SKIP() << "jq is missing (.ci/install-deps installs it)";
    const Result result = run(Launch{{"--info", "-r", "."}, {}, real});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_in(jq(*program, "tojson", result.out)), lines_in(result.out));
    EXPECT_EQ(jq(*program, "select(.version) | [.file, .version] | @tsv", result.out),
              "./GRAPHICS.DOC\t6.0\n./TEST.WS\t7.0\n");
    // The files without a header are read as WordStar 3 and 4 read them;
    // none is binary, none damaged, and each has words.
    EXPECT_EQ(jq(*program, "select(.format==\"binary\" or .damaged_blocks>0 or .words==0) | .file",
                 result.out),
              "");
}

// ---- whole archives ----

// The regular files below `top`, as paths relative to it, sorted.
std::vector<std::string> files_below(const fs::path& top) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), top).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void set_modified(const fs::path& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// What `--to TARGET -o - INPUT` writes.
std::string converted(const std::string& target, const fs::path& input) {
    const Result result = run({"--to", target, "-o", "-", input});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(BatchE2e, TheOutputDirectoryIsMadeWithItsParents) {
    const struct {
        std::vector<std::string> args;
        std::string output;  // below the scratch directory
    } cases[] = {
        {{"-d", "md", "archive/LETTER.WS"}, "md/LETTER.md"},
        {{"-d", "deep/er/md/", "archive/LETTER.WS"}, "deep/er/md/LETTER.md"},
        {{"-r", "-d", "tree/md", "archive/."}, "tree/md/LETTER.md"},
        {{"-r", "-d", "archive/md", "archive"}, "archive/md/archive/LETTER.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ScratchDirectory dir;
        fs::create_directory(dir / "archive");
        write_file(dir / "archive/LETTER.WS", "Dear Sir,\r\n");
        std::vector<std::string> args = {"--to", "markdown"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = run(Launch{args, {}, dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir / c.output), converted("markdown", dir / "archive/LETTER.WS"));
    }
    // Something else in the way: nothing is converted.
    ScratchDirectory dir;
    write_file(dir / "LETTER.WS", "Dear Sir,\r\n");
    write_file(dir / "md", "a file");
    for (const std::string folder : {"md", "md/below"}) {
        const Result blocked =
            run(Launch{{"--to", "markdown", "-d", folder, "LETTER.WS"}, {}, dir.path()});
        EXPECT_EQ(blocked.status, 1);
        EXPECT_EQ(blocked.err, "korvane-convert: " + folder + ": Not a directory\n");
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"LETTER.WS", "md"}));
}

// A WordStar folder as it is found: each document beside WordStar's own
// backup of it, a form beside its list.
TEST(BatchE2e, DocumentsBesideTheirBackupsAreAllConverted) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/BOOK");
    for (const char* name :
         {"archive/BOOK/CHAPTER1.DOC", "archive/BOOK/CHAPTER1.BAK", "archive/BOOK/CHAPTER2.DOC",
          "archive/INVNTORY.DOT", "archive/INVNTORY.LST", "archive/README"}) {
        write_file(dir / name, std::string("Text of ") + name + ".\r\n");
    }
    const Result result =
        run(Launch{{"--to", "markdown", "-r", "-d", "md", "archive"}, {}, dir.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "korvane-convert: warning: 'archive/BOOK/CHAPTER1.BAK' and "
              "'archive/BOOK/CHAPTER1.DOC' would both be written to 'md/archive/BOOK/CHAPTER1.md': "
              "named 'md/archive/BOOK/CHAPTER1.BAK.md' and 'md/archive/BOOK/CHAPTER1.DOC.md' "
              "instead\n"
              "korvane-convert: warning: 'archive/INVNTORY.DOT' and 'archive/INVNTORY.LST' would "
              "both be written to 'md/archive/INVNTORY.md': named 'md/archive/INVNTORY.DOT.md' "
              "and 'md/archive/INVNTORY.LST.md' instead\n"
              "korvane-convert: 6 converted, 0 failed\n");
    EXPECT_EQ(
        files_below(dir / "md"),
        (std::vector<std::string>{"archive/BOOK/CHAPTER1.BAK.md", "archive/BOOK/CHAPTER1.DOC.md",
                                  "archive/BOOK/CHAPTER2.md", "archive/INVNTORY.DOT.md",
                                  "archive/INVNTORY.LST.md", "archive/README.md"}));
    EXPECT_EQ(read_file(dir / "md/archive/BOOK/CHAPTER1.BAK.md"),
              converted("markdown", dir / "archive/BOOK/CHAPTER1.BAK"));
    EXPECT_EQ(read_file(dir / "md/archive/BOOK/CHAPTER1.DOC.md"),
              converted("markdown", dir / "archive/BOOK/CHAPTER1.DOC"));

    // --keep-extension: every output so, with nothing to warn of.
    const Result whole = run(
        Launch{{"--to", "text", "--keep-extension", "-r", "-d", "txt", "archive"}, {}, dir.path()});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "korvane-convert: 6 converted, 0 failed\n");
    EXPECT_EQ(
        files_below(dir / "txt"),
        (std::vector<std::string>{"archive/BOOK/CHAPTER1.BAK.txt", "archive/BOOK/CHAPTER1.DOC.txt",
                                  "archive/BOOK/CHAPTER2.DOC.txt", "archive/INVNTORY.DOT.txt",
                                  "archive/INVNTORY.LST.txt", "archive/README.txt"}));

    // Named from two folders, two documents still share a name: only those
    // two are refused.
    fs::create_directory(dir / "other");
    write_file(dir / "other/CHAPTER1.DOC", "Another chapter.\r\n");
    const Result clash = run(Launch{{"--to", "markdown", "-d", "flat", "archive/BOOK/CHAPTER1.DOC",
                                     "other/CHAPTER1.DOC", "archive/BOOK/CHAPTER2.DOC"},
                                    {},
                                    dir.path()});
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.err,
              "korvane-convert: warning: 'archive/BOOK/CHAPTER1.DOC' and 'other/CHAPTER1.DOC' "
              "would both be written to 'flat/CHAPTER1.md': named 'flat/CHAPTER1.DOC.md' and "
              "'flat/CHAPTER1.DOC.md' instead\n"
              "korvane-convert: archive/BOOK/CHAPTER1.DOC: output flat/CHAPTER1.DOC.md is also "
              "the output of other/CHAPTER1.DOC\n"
              "korvane-convert: other/CHAPTER1.DOC: output flat/CHAPTER1.DOC.md is also the "
              "output of archive/BOOK/CHAPTER1.DOC\n"
              "korvane-convert: 1 converted, 2 failed\n");
    EXPECT_EQ(files_below(dir / "flat"), std::vector<std::string>{"CHAPTER2.md"});
}

TEST(BatchE2e, AnOutputFolderInsideTheTreeIsNeverConvertedAgain) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/1987");
    write_file(dir / "archive/LETTER.WS", "Dear Sir,\r\n");
    write_file(dir / "archive/1987/REPORT.WS", "The year in short.\r\n");
    const std::vector<std::string> outputs = {"archive/1987/REPORT.md", "archive/LETTER.md"};
    // By its name, then by another one: the folder is found by its identity.
    fs::create_directory_symlink("archive/md", dir / "md-link");
    for (const char* folder : {"archive/md", "archive/md", "md-link", "archive/../archive/md"}) {
        SCOPED_TRACE(folder);
        const Result result =
            run(Launch{{"--to", "markdown", "-r", "-d", folder, "archive"}, {}, dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "korvane-convert: 2 converted, 0 failed\n");
        EXPECT_EQ(files_below(dir / "archive/md"), outputs);
    }
    EXPECT_EQ(read_file(dir / "archive/md/archive/LETTER.md"),
              converted("markdown", dir / "archive/LETTER.WS"));

    // Re-run with -u: nothing has changed.
    const Result update = run(
        Launch{{"--to", "markdown", "-u", "-r", "-d", "archive/md", "archive"}, {}, dir.path()});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err, "korvane-convert: 0 converted, 0 failed, 2 skipped\n");

    // The output folder, or a folder in it, named as an input: told, not read.
    const Result named = run(Launch{
        {"--to", "markdown", "-r", "-d", "archive/md", "archive/md", "md-link/archive", "archive"},
        {},
        dir.path()});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err,
              "korvane-convert: archive/md: is the output directory, whose files are never "
              "converted\n"
              "korvane-convert: md-link/archive: lies inside the output directory, whose files "
              "are never converted\n"
              "korvane-convert: 2 converted, 2 failed\n");
    EXPECT_EQ(files_below(dir / "archive/md"), outputs);
}

// Re-runs over a tree whose outputs are there, older, as old and newer than
// their inputs by a nanosecond, or missing.
TEST(BatchE2e, NoClobberAndUpdateLeaveTheOutputsThatAreThere) {
    const timespec input_time{1'700'000'000, 500'000'000};
    const struct {
        const char* name;
        std::string option;
        std::vector<std::string> replaced;  // the outputs written; the others kept
        std::string summary;
    } cases[] = {
        {"every output replaced",
         "",
         {"MISSING.md", "NEWER.md", "OLDER.md", "SAME.md"},
         "4 converted, 0 failed"},
        {"-n", "-n", {"MISSING.md"}, "1 converted, 0 failed, 3 skipped"},
        {"--no-clobber", "--no-clobber", {"MISSING.md"}, "1 converted, 0 failed, 3 skipped"},
        {"-u", "-u", {"MISSING.md", "OLDER.md"}, "2 converted, 0 failed, 2 skipped"},
        {"--update", "--update", {"MISSING.md", "OLDER.md"}, "2 converted, 0 failed, 2 skipped"},
        {"-n wins over -u", "-nu", {"MISSING.md"}, "1 converted, 0 failed, 3 skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        fs::create_directories(dir / "md/archive");
        const struct {
            const char* input;
            std::optional<long> output_ns;  // from the input's time; none: no output
        } files[] = {{"OLDER.WS", -1}, {"SAME.WS", 0}, {"NEWER.WS", 1}, {"MISSING.WS", {}}};
        for (const auto& file : files) {
            const fs::path input = dir.path() / "archive" / file.input;
            fs::create_directories(input.parent_path());
            write_file(input, std::string("Text of ") + file.input + "\r\n");
            set_modified(input, input_time);
            if (!file.output_ns) continue;
            const fs::path output = dir.path() / "md/archive" / fs::path(file.input).stem();
            write_file(output.string() + ".md", "the earlier output");
            set_modified(output.string() + ".md",
                         {input_time.tv_sec, input_time.tv_nsec + *file.output_ns});
        }
        std::vector<std::string> args = {"--to", "markdown", "-r", "-d", "md", "archive"};
        if (!c.option.empty()) args.insert(args.begin() + 2, c.option);
        const Result result = run(Launch{args, {}, dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "korvane-convert: " + c.summary + "\n");
        for (const auto& file : files) {
            const std::string output = fs::path(file.input).stem().string() + ".md";
            SCOPED_TRACE(output);
            const bool replaced = std::count(c.replaced.begin(), c.replaced.end(), output) == 1;
            EXPECT_EQ(read_file(dir / ("md/archive/" + output)),
                      replaced ? converted("markdown", dir / ("archive/" + std::string(file.input)))
                               : "the earlier output");
        }
    }
}

TEST(BatchE2e, IncludeAndExcludeChooseTheFilesOfTheTree) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/OLD");
    for (const char* name :
         {"archive/LETTER.WS", "archive/letter.bak", "archive/REPORT.DOC", "archive/PICTURE.PCX",
          "archive/OLD/MEMO.WS", "archive/OLD/MEMO.BAK", "NOTES.BAK"}) {
        write_file(dir / name, "Some text.\r\n");
    }
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> outputs;
    } cases[] = {
        // LETTER.WS and letter.bak have two names; the MEMOs would share one.
        {{},
         {"NOTES.txt", "archive/LETTER.txt", "archive/OLD/MEMO.BAK.txt", "archive/OLD/MEMO.WS.txt",
          "archive/PICTURE.txt", "archive/REPORT.txt", "archive/letter.txt"}},
        {{"--include=*.WS", "--include=*.DOC"},
         {"NOTES.txt", "archive/LETTER.txt", "archive/OLD/MEMO.txt", "archive/REPORT.txt"}},
        {{"--include", "*.ws"}, {"NOTES.txt", "archive/LETTER.txt", "archive/OLD/MEMO.txt"}},
        {{"--exclude=*.BAK"},
         {"NOTES.txt", "archive/LETTER.txt", "archive/OLD/MEMO.txt", "archive/PICTURE.txt",
          "archive/REPORT.txt"}},
        {{"--exclude=*.bak", "--exclude", "*.PCX", "--include=*"},
         {"NOTES.txt", "archive/LETTER.txt", "archive/OLD/MEMO.txt", "archive/REPORT.txt"}},
        {{"--include=[LR]*", "--exclude=*.BAK"},
         {"NOTES.txt", "archive/LETTER.txt", "archive/REPORT.txt"}},
        {{"--include=OLD"}, {"NOTES.txt"}},  // directories are entered whatever their names
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = {"--to", "text", "-q", "-r", "-d", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"archive", "NOTES.BAK"});  // a named FILE is always converted
        const Result result = run(Launch{args, {}, dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files_below(dir / "out"), c.outputs);
        fs::remove_all(dir / "out");
    }
}

TEST(BatchE2e, ARunOfManyFilesEndsWithASummaryLine) {
    ScratchDirectory dir;
    fs::create_directories(dir / "big");
    fs::create_directories(dir / "one");
    for (int i = 0; i < 1'203; ++i)
        write_file(dir / ("big/F" + std::to_string(i) + ".TXT"), "x\r\n");
    write_file(dir / "one/ONLY.TXT", "x\r\n");
    write_file(dir / "A.TXT", "a\r\n");
    write_file(dir / "B.TXT", "b\r\n");
    fs::create_directory(dir / "kept");
    write_file(dir / "kept/B.ws", "there already");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-d", "out", "A.TXT"}, ""},
        {{"-o", "out/a.ws", "A.TXT"}, ""},
        {{"-d", "out", "A.TXT", "B.TXT"}, "korvane-convert: 2 converted, 0 failed\n"},
        {{"-q", "-d", "out", "A.TXT", "B.TXT"}, ""},
        {{"-r", "-d", "out", "one"}, "korvane-convert: 1 converted, 0 failed\n"},
        {{"-r", "-d", "out", "big"}, "korvane-convert: 1,203 converted, 0 failed\n"},
        {{"-n", "-d", "kept", "A.TXT", "B.TXT", "C.TXT"},
         "korvane-convert: C.TXT: File not found\n"
         "korvane-convert: 1 converted, 1 failed, 1 skipped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--to", "wordstar"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = run(Launch{args, {}, dir.path()});
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(files_below(dir / "out/big").size(), 1'203u);
    EXPECT_EQ(read_file(dir / "kept/B.ws"), "there already");
}

// korvane-convert with its standard input on a pseudo-terminal, its output
// and errors in pipes; killed (and reported as status -1) if it waits for
// longer than the time limit.
Result run_at_a_terminal(const std::vector<std::string>& arguments) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
    const std::string slave = ::ptsname(master);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> words = {binary};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int terminal = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (terminal < 0) ::_exit(126);
        ::dup2(terminal, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Result result;
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status != -1)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (const auto& [fd, sink] :
         {std::pair{out[0], &result.out}, std::pair{err[0], &result.err}}) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) sink->append(buffer, n);
        ::close(fd);
    }
    ::close(master);
    return result;
}

TEST(BatchE2e, WithNoFileAndNoOutputItIsAFilter) {
    for (const char* target : {"wordstar", "ventura", "text", "markdown", "html"}) {
        SCOPED_TRACE(target);
        const fs::path input =
            corpus / (target == std::string("wordstar") ? "PROJ-ASC.TXT" : "PROJECT.WS");
        const Result filtered = run(Launch{{"--to", target}, read_file(input)});
        EXPECT_EQ(filtered.status, 0) << filtered.err;
        EXPECT_EQ(filtered.err, "");
        EXPECT_FALSE(filtered.out.empty());
        const Result dash = run(Launch{{"--to", target, "-o", "-", "-"}, read_file(input)});
        EXPECT_EQ(dash.status, 0) << dash.err;
        EXPECT_EQ(filtered.out, dash.out);
    }
    const Result empty = run(Launch{{"--to", "wordstar"}, ""});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, converted("wordstar", "/dev/null"));

    // At a terminal, with nothing typed yet, it says how to use it instead
    // of waiting.
    const Result at_terminal = run_at_a_terminal({"--to", "markdown"});
    EXPECT_EQ(at_terminal.status, 2);
    EXPECT_TRUE(at_terminal.err.starts_with("Usage: korvane-convert --to TARGET -o OUTPUT FILE\n"))
        << at_terminal.err;
    EXPECT_TRUE(at_terminal.err.ends_with("\n" + std::string(hint))) << at_terminal.err;
    EXPECT_EQ(at_terminal.out, "");
}

}  // namespace
