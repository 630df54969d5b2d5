// The tmux harness. Every session gets a server of its own (-L with a name
// unique to this process and session, -f /dev/null so that no user setting
// applies); the pane stays after its program ends (remain-on-exit) so that
// the last screen, the cursor and the exit status can still be read.
#include "tests/e2e/tmux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvane::e2e {

namespace {

const char* const session_name = "korvane";

struct Run {
    int status = -1;  // exit status; -1 when tmux could not run or was killed
    std::string out;
    std::string err;
};

// The environment for tmux and so for the server and the pane: the test's
// own, made predictable.
std::vector<std::string> tmux_environment(const std::string& term) {
    std::vector<std::string> out;
    bool has_term = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        const std::string_view name = variable.substr(0, variable.find('='));
        if (name == "TMUX" || name == "TMUX_PANE" || name == "LANG" || name == "LC_ALL" ||
            name == "LC_CTYPE" || name == "LINES" || name == "COLUMNS") {
            continue;
        }
        if (name == "TERM") has_term = true;
        out.emplace_back(variable);
    }
    out.emplace_back("LANG=C.UTF-8");
    if (!has_term) out.push_back("TERM=" + term);
    return out;
}

// Runs a program and collects what it writes; stdin is /dev/null.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    Run result;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    env.reserve(environment.size() + 1);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    pid_t child = -1;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = std::strerror(spawned);
        return result;
    }

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool terminfo_has(const std::string& name) {
    std::vector<std::string> directories;
    if (const char* own = std::getenv("TERMINFO")) directories.emplace_back(own);
    if (const char* home = std::getenv("HOME"))
        directories.push_back(std::string(home) + "/.terminfo");
    if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
        std::stringstream list(dirs);
        for (std::string dir; std::getline(list, dir, ':');) {
            if (!dir.empty()) directories.push_back(dir);
        }
    }
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                            "/usr/lib/terminfo", "/usr/local/share/terminfo"}) {
        directories.emplace_back(dir);
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    for (const std::string& dir : directories) {
        for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
            struct stat info {};
            std::string path = dir;
            path.append("/").append(sub).append("/").append(name);
            if (stat(path.c_str(), &info) == 0) return true;
        }
    }
    return false;
}

std::string default_term() {
    return terminfo_has("tmux-256color") ? "tmux-256color" : "screen-256color";
}

// Where tmux puts the socket of a server named with -L: the server leaves
// the file behind when it ends.
std::string socket_path(const std::string& name) {
    const char* base = std::getenv("TMUX_TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tmux-" +
           std::to_string(getuid()) + "/" + name;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One UTF-8 character from `text` at `at`, which moves past it.
char32_t next_utf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0x80 && more == 0) return U'\uFFFD';
    char32_t c = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
    for (; more > 0; --more) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            return U'\uFFFD';
        }
        c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return c;
}

// Select graphic rendition: the parameters of one ESC [ ... m.
void apply_rendition(PaneCell& pen, std::string_view parameters) {
    std::vector<int> values;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= parameters.size(); ++i) {
        if (i == parameters.size() || parameters[i] == ';' || parameters[i] == ':') {
            values.push_back(std::atoi(std::string(parameters.substr(start, i - start)).c_str()));
            start = i + 1;
        }
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        const int v = values[k];
        if (v == 0) {
            pen = PaneCell{};
        } else if (v == 1) {
            pen.bold = true;
        } else if (v == 22) {
            pen.bold = false;
        } else if (v == 5 || v == 6) {
            pen.blink = true;
        } else if (v == 25) {
            pen.blink = false;
        } else if (v == 7) {
            pen.reverse = true;
        } else if (v == 27) {
            pen.reverse = false;
        } else if (v >= 30 && v <= 37) {
            pen.foreground = v - 30;
        } else if (v == 39) {
            pen.foreground = -1;
        } else if (v >= 40 && v <= 47) {
            pen.background = v - 40;
        } else if (v == 49) {
            pen.background = -1;
        } else if (v >= 90 && v <= 97) {
            pen.foreground = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            pen.background = v - 100 + 8;
        } else if (v == 38 || v == 48) {
            int colour = -1;
            if (k + 2 < values.size() && values[k + 1] == 5) {
                colour = values[k + 2];
                k += 2;
            } else if (k + 1 < values.size() && values[k + 1] == 2) {
                colour = -2;
                k += std::min<std::size_t>(4, values.size() - 1 - k);
            }
            (v == 38 ? pen.foreground : pen.background) = colour;
        }
    }
}

std::atomic<int> sessions_started{0};

}  // namespace

std::optional<std::uint8_t> PaneCell::pc_attribute() const {
    // ANSI and PC colour orders differ by bits 0 and 2 changing places.
    const auto pc_of_ansi = [](int ansi) {
        return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2);
    };
    int fore = foreground == -1 ? 7 : foreground;
    int back = background == -1 ? 0 : background;
    if (reverse) std::swap(fore, back);
    if (fore < 0 || fore > 15 || back < 0 || back > 7) return std::nullopt;
    int attribute = pc_of_ansi(fore) | (pc_of_ansi(back) << 4);
    if (bold) attribute |= 8;
    if (blink) attribute |= 0x80;
    return static_cast<std::uint8_t>(attribute);
}

PaneCapture::PaneCapture(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

PaneCell& PaneCapture::cell_at(int row, int col) {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(col)];
}

const PaneCell& PaneCapture::cell(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_) {
        throw std::out_of_range("no such cell in the pane");
    }
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(col)];
}

PaneCapture PaneCapture::parse(std::string_view captured, int rows, int columns) {
    PaneCapture capture(rows, columns);
    PaneCell pen;
    int row = 0;
    int col = 0;
    std::size_t at = 0;
    while (at < captured.size() && row < rows) {
        const char c = captured[at];
        if (c == '\n') {
            ++row;
            col = 0;
            ++at;
            continue;
        }
        if (c == '\x1b') {
            ++at;
            if (at < captured.size() && captured[at] == '[') {
                const std::size_t start = ++at;
                while (at < captured.size() && !(captured[at] >= 0x40 && captured[at] <= 0x7E)) {
                    ++at;
                }
                if (at < captured.size() && captured[at] == 'm') {
                    apply_rendition(pen, captured.substr(start, at - start));
                }
                ++at;
            } else if (at < captured.size()) {
                // Character set designations and the like: ESC, intermediates, final.
                while (at < captured.size() && captured[at] >= 0x20 && captured[at] <= 0x2F) ++at;
                ++at;
            }
            continue;
        }
        const char32_t character = next_utf8(captured, at);
        if (col < columns) {
            PaneCell& cell = capture.cell_at(row, col);
            cell = pen;
            cell.character = character;
        }
        ++col;
    }
    return capture;
}

std::u32string PaneCapture::row_characters(int row) const {
    std::u32string out;
    for (int col = 0; col < columns_; ++col) out.push_back(cell(row, col).character);
    return out;
}

std::string PaneCapture::row(int row) const {
    std::u32string characters = row_characters(row);
    while (!characters.empty() && characters.back() == U' ') characters.pop_back();
    std::string out;
    for (const char32_t c : characters) append_utf8(out, c);
    return out;
}

std::string PaneCapture::text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += row(r) + "\n";
    return out;
}

std::optional<int> PaneCapture::find_row(std::string_view text) const {
    for (int r = 0; r < rows_; ++r) {
        if (row(r).find(text) != std::string::npos) return r;
    }
    return std::nullopt;
}

std::optional<std::string> TmuxSession::unavailable() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        const std::vector<std::string> environment = tmux_environment(default_term());
        const Run version = run({"tmux", "-V"}, environment);
        if (version.status != 0) {
            return "tmux is not installed (tmux -V: " + trimmed(version.err) + ")";
        }
        const std::string socket = "korvane-e2e-" + std::to_string(getpid()) + "-check";
        const Run started = run({"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-s",
                                 "check", "--", "/bin/sh", "-c", "sleep 60"},
                                environment);
        run({"tmux", "-L", socket, "-f", "/dev/null", "kill-server"}, environment);
        unlink(socket_path(socket).c_str());
        if (started.status != 0) {
            return "tmux cannot start a server here (" + trimmed(started.err) + ")";
        }
        return std::nullopt;
    }();
    return reason;
}

TmuxSession::TmuxSession(std::vector<std::string> command, std::string directory, Options options)
    : socket_("korvane-e2e-" + std::to_string(getpid()) + "-" +
              std::to_string(sessions_started.fetch_add(1))),
      options_(std::move(options)) {
    if (options_.term.empty()) options_.term = default_term();
    std::vector<std::string> arguments = {
        "start-server",
        ";",
        "set-option",
        "-g",
        "remain-on-exit",
        "on",
        ";",
        "set-option",
        "-gq",
        "remain-on-exit-format",
        "",
        ";",
        "set-option",
        "-g",
        "default-terminal",
        options_.term,
        ";",
        "set-option",
        "-g",
        "status",
        "off",
        ";",
        "new-session",
        "-d",
        "-s",
        session_name,
        "-x",
        std::to_string(options_.columns),
        "-y",
        std::to_string(options_.rows),
        "-c",
        std::move(directory),
        "-e",
        "LANG=C.UTF-8",
    };
    for (const auto& [name, value] : options_.environment) {
        arguments.push_back("-e");
        arguments.push_back(name);
        arguments.back().append("=").append(value);
    }
    // tmux hands a command of one word to the user's shell, which (dash,
    // say) may keep running as the pane's first process and take the
    // signals meant for the program: a shell that execs the program
    // straight away leaves the program itself there, whatever the shell.
    arguments.insert(arguments.end(), {"--", "/bin/sh", "-c", "exec \"$@\"", "sh"});
    arguments.insert(arguments.end(), command.begin(), command.end());
    tmux(arguments);
    live_ = true;
}

TmuxSession TmuxSession::shell(const std::string& script, std::string directory, Options options) {
    return TmuxSession({"/bin/sh", "-c", script}, std::move(directory), std::move(options));
}

TmuxSession::TmuxSession(TmuxSession&& other) noexcept
    : socket_(std::move(other.socket_)), options_(std::move(other.options_)), live_(other.live_) {
    other.live_ = false;
}

TmuxSession::~TmuxSession() {
    if (!live_) return;
    run({"tmux", "-L", socket_, "-f", "/dev/null", "kill-server"}, tmux_environment(options_.term));
    unlink(socket_path(socket_).c_str());
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Run done = run(argv, tmux_environment(options_.term));
    if (done.status != 0) {
        std::string command;
        for (const std::string& a : arguments) command += " " + a;
        throw std::runtime_error("tmux" + command + ": " + trimmed(done.err));
    }
    return done.out;
}

void TmuxSession::type(std::string_view text) const {
    tmux({"send-keys", "-t", session_name, "-l", "--", std::string(text)});
}

void TmuxSession::press(std::string_view key_name) const {
    tmux({"send-keys", "-t", session_name, "--", std::string(key_name)});
}

void TmuxSession::send_bytes(std::string_view bytes) const {
    std::vector<std::string> arguments = {"send-keys", "-t", session_name, "-H"};
    for (const char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
        arguments.emplace_back(hex);
    }
    tmux(arguments);
}

void TmuxSession::resize(int columns, int rows) const {
    tmux({"resize-window", "-t", session_name, "-x", std::to_string(columns), "-y",
          std::to_string(rows)});
}

std::string TmuxSession::format(std::string_view format) const {
    return trimmed(tmux({"display-message", "-p", "-t", session_name, std::string(format)}));
}

int TmuxSession::pid() const {
    return std::atoi(format("#{pane_pid}").c_str());
}

void TmuxSession::signal(int signal_number) const {
    kill(pid(), signal_number);
}

std::string TmuxSession::text() const {
    return tmux({"capture-pane", "-p", "-N", "-t", session_name});
}

PaneCapture TmuxSession::capture() const {
    std::istringstream size(format("#{pane_height} #{pane_width}"));
    int rows = 0;
    int columns = 0;
    size >> rows >> columns;
    return PaneCapture::parse(tmux({"capture-pane", "-p", "-e", "-N", "-t", session_name}), rows,
                              columns);
}

PaneCursor TmuxSession::cursor() const {
    std::istringstream values(format("#{cursor_y} #{cursor_x} #{cursor_flag}"));
    PaneCursor cursor;
    int visible = 0;
    values >> cursor.row >> cursor.col >> visible;
    cursor.visible = visible != 0;
    return cursor;
}

bool TmuxSession::alternate_screen() const {
    return format("#{alternate_on}") == "1";
}

bool TmuxSession::keypad_mode() const {
    return format("#{keypad_flag}") == "1";
}

bool TmuxSession::wait_for_text(std::string_view text) const {
    return wait_for_text(text, options_.time_limit);
}

bool TmuxSession::wait_for_text(std::string_view wanted, Duration limit) const {
    return wait_until([&] { return text().find(wanted) != std::string::npos; }, limit);
}

bool TmuxSession::wait_until(const std::function<bool()>& condition) const {
    return wait_until(condition, options_.time_limit);
}

bool TmuxSession::wait_until(const std::function<bool()>& condition, Duration limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool TmuxSession::exited() const {
    return format("#{pane_dead}") == "1";
}

std::optional<int> TmuxSession::wait_exit() const {
    return wait_exit(options_.time_limit);
}

std::optional<int> TmuxSession::wait_exit(Duration limit) const {
    if (!wait_until([&] { return exited(); }, limit)) return std::nullopt;
    const std::string dead = format("#{pane_dead_status}:#{pane_dead_signal}");
    const std::size_t colon = dead.find(':');
    const std::string status = dead.substr(0, colon);
    const std::string signal_number = colon == std::string::npos ? "" : dead.substr(colon + 1);
    if (!signal_number.empty()) return 128 + std::atoi(signal_number.c_str());
    return std::atoi(status.c_str());
}

}  // namespace korvane::e2e
