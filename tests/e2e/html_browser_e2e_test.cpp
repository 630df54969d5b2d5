// korvane-convert --to html as a browser shows it: headless Chromium prints
// the page to PDF, and pdftotext -bbox (poppler-utils) reads back where
// each word stands. A table aligned by blanks and one aligned by tabs keep
// their columns to within a point; the prose beside them stays in a
// proportional font. Without chromium or pdftotext the test skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/work_dir.h"

extern char** environ;

namespace korvane::e2e {
namespace {

// The program of that name on PATH, if there is one.
std::optional<std::string> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs `args` in a process group of its own, standard output and error
// into `log`, with HOME in `home`; the whole group is killed when it has
// not ended within `limit`, and once it has (the browser's helpers with
// it). The exit status, or -1 for a kill.
int run_within(std::vector<std::string> args, const std::string& log, const std::string& home,
               std::chrono::seconds limit) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings{"HOME=" + home};
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("HOME=")) env_strings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return -1;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        ended = got == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    if (!ended) {
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Box {
    double x_min, y_min, x_max, y_max;
};

// The words of pdftotext -bbox's page, by their text (each word of the
// fixture is told once).
std::map<std::string, Box> words_of(const std::string& bbox) {
    std::map<std::string, Box> words;
    auto number = [](const std::string& tag, const std::string& name) {
        const auto at = tag.find(name + "=\"");
        return at == std::string::npos ? NAN : std::atof(tag.c_str() + at + name.size() + 2);
    };
    for (std::size_t at = bbox.find("<word "); at != std::string::npos;
         at = bbox.find("<word ", at + 1)) {
        const auto tag_end = bbox.find('>', at);
        const auto close = bbox.find("</word>", tag_end);
        if (tag_end == std::string::npos || close == std::string::npos) break;
        const std::string tag = bbox.substr(at, tag_end - at);
        words[bbox.substr(tag_end + 1, close - tag_end - 1)] = {
            number(tag, "xMin"), number(tag, "yMin"), number(tag, "xMax"), number(tag, "yMax")};
    }
    return words;
}

TEST(HtmlBrowserE2e, ColumnsKeepTheirPlacesAndProseItsFont) {
    const auto chromium = on_path("chromium");
    if (!chromium) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    const auto pdftotext = on_path("pdftotext");
    if (!pdftotext) GTEST_SKIP() << "pdftotext is not installed (Debian package poppler-utils)";

    WorkDir dir;
    dir.copy_from(std::string(KORVANE_FIXTURES) + "/modern/COLUMNS.WS", "COLUMNS.WS");
    const std::string log = dir.file("log");
    ASSERT_EQ(run_within({KORVANE_CONVERT_BINARY, "--to", "html", "-o", dir.file("COLUMNS.html"),
                          dir.file("COLUMNS.WS")},
                         log, dir.path(), std::chrono::seconds(60)),
              0)
        << dir.read("log");

    std::filesystem::create_directory(dir.file("profile"));
    std::vector<std::string> browser = {*chromium,
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--no-pdf-header-footer",
                                        "--user-data-dir=" + dir.file("profile"),
                                        "--print-to-pdf=" + dir.file("out.pdf")};
    // Its sandbox refuses to start for root.
    if (::geteuid() == 0) browser.insert(browser.begin() + 1, "--no-sandbox");
    browser.push_back("file://" + dir.file("COLUMNS.html"));
    const int printed = run_within(browser, log, dir.path(), std::chrono::seconds(180));
    ASSERT_TRUE(printed == 0 && dir.exists("out.pdf")) << "chromium: status " << printed << "\n"
                                                       << dir.read("log");
    ASSERT_EQ(run_within({*pdftotext, "-bbox", dir.file("out.pdf"), dir.file("words.html")}, log,
                         dir.path(), std::chrono::seconds(60)),
              0)
        << dir.read("log");

    const auto words = words_of(dir.read("words.html"));
    auto x_of = [&](const std::string& word) {
        const auto found = words.find(word);
        return found == words.end() ? NAN : found->second.x_min;
    };
    const struct {
        const char* what;
        std::vector<std::string> column;
    } columns[] = {
        {"the first column, aligned by the line's start", {"Item", "iiii", "WWWW", "Mm"}},
        {"the second column, aligned by blanks", {"Price", "11.00", "2.50", "300"}},
        {"the third column, aligned by blanks", {"Note", "first", "second", "third"}},
        {"the column after a tab", {"X1", "X2"}},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.what);
        const double x = x_of(c.column.front());
        ASSERT_FALSE(std::isnan(x)) << c.column.front() << " not found";
        for (const std::string& word : c.column) {
            EXPECT_NEAR(x_of(word), x, 1.0) << word;
        }
    }
    // The tab's column stands apart from the words before it.
    EXPECT_GT(x_of("X1"), words.at("WWWWWWW").x_max);
    // Eight i and eight W take widths of their own in the prose's font.
    const Box narrow = words.at("iiiiiiii");
    const Box wide = words.at("WWWWWWWW.");
    EXPECT_LT(narrow.x_max - narrow.x_min, 0.5 * (wide.x_max - wide.x_min));
}

}  // namespace
}  // namespace korvane::e2e
