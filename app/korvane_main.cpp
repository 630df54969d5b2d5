// korvane: the interactive converter on the host terminal. Wiring only: the
// host's terminal, clock, bell, signals, directory and printers become the
// machine the program runs on. It takes no arguments; --help and --version
// answer without touching the terminal.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "app/version_text.h"
#include "platform/break_flag.h"
#include "platform/host/host_disk.h"
#include "platform/host/host_printer.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_sound.h"
#include "platform/host/terminal_keyboard.h"
#include "platform/host/terminal_video.h"
#include "shell/program.h"

namespace {

constexpr int status_failed = 1;
constexpr int status_usage = 2;

constexpr std::string_view help_text =
    "Usage: korvane\n"
    "Convert DOS texts to WordStar documents, and WordStar documents to Ventura\n"
    "Publisher tagged text, on an 80 x 25 screen in this terminal. korvane takes\n"
    "no arguments: start it in the directory that holds your files and answer\n"
    "its questions there. To convert from the command line, in scripts or many\n"
    "files at a time, use korvane-convert.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "See korvane(1) and korvane-convert(1).\n";

int print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "korvane: write error: %s\n", std::strerror(errno));
    return status_failed;
}

// What a command line with arguments gets instead of the program.
int answer_arguments(int argc, char** argv) {
    const std::string_view only = argc == 2 ? argv[1] : "";
    if (only == "--help") return print(help_text);
    if (only == "--version") return print(korvane::version_text("korvane"));
    std::fputs(
        "korvane: takes no arguments\n"
        "Try 'korvane --help' for more information.\n",
        stderr);
    return status_usage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    if (argc > 1) return answer_arguments(argc, argv);

    BreakFlag break_flag;
    BreakSignals signals(break_flag);

    std::unique_ptr<TerminalVideo> video;
    try {
        video = std::make_unique<TerminalVideo>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane: %s\n", e.what());
        return 1;
    }
    TerminalKeyboard keyboard(*video, break_flag);
    MonotonicClock clock;
    BellSpeaker speaker;
    HostDisk disk(".");
    HostPrinterPort printers(HostPrinterPort::host_devices(), &break_flag);

    Machine machine{*video, keyboard, clock, speaker, break_flag, disk, printers};
    return run_program(machine);
}
