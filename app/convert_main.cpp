// korvane-convert: the two conversions of korvane over many files at once,
// from the command line, writing the very files that korvane writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/convert_file.h"
#include "batch/file_info.h"
#include "batch/names_in_messages.h"
#include "batch/options.h"
#include "batch/pending_output.h"
#include "batch/plan.h"
#include "batch/progress.h"
#include "batch/run_jobs.h"
#include "batch/signal_cleanup.h"
#include "convert/document/code_pages.h"
#include "platform/host/background_transfer.h"
#include "platform/host/terminal_caps.h"

namespace {

using namespace korvane::batch;

constexpr int status_converted = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

constexpr const char* hint = "Try 'korvane-convert --help' for more information.\n";

// What starts each line the program tells on standard error.
constexpr std::string_view message_prefix = "korvane-convert: ";

void tell(const std::string& message) {
    const std::string line = std::string(message_prefix) + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int usage_error(const UsageError& error) {
    tell(error.message);
    std::fputs(hint, stderr);
    return status_usage;
}

int print(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0) return status_converted;
    tell(std::string("write error: ") + std::strerror(errno));
    return status_failed;
}

// A standard stream the program was started without must not be taken by
// the first file it opens, or "-o -" would write into that file. Each one
// missing is held by /dev/null opened the wrong way round, so that using it
// fails as a closed descriptor does ("Bad file descriptor").
void hold_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// The terminal's own way back to the start of a line and to clear it.
LineReturn line_return(int fd) {
    const auto controls = korvane::terminal_caps::line_controls(std::getenv("TERM"), fd);
    if (!controls) return {};
    return {controls->line_start, controls->line_clear};
}

unsigned workers_for(const Options& options) {
    return workers_within_file_limit(
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency()));
}

RunSettings run_settings(const Options& options) {
    RunSettings settings;
    settings.target = options.target;
    settings.workers = workers_for(options);
    settings.keep_toggles = options.keep_toggles;
    settings.warnings = !options.quiet;
    settings.keep = options.keep;
    return settings;
}

Context conversion_context(const Options& options, const korvane::CodePage& code_page,
                           std::atomic<std::uint64_t>& bytes_read, TempRegistry& temps) {
    Context context;
    context.bytes_read = &bytes_read;
    context.temps = &temps;
    context.preserve = options.preserve;
    context.lone_lf_ends_line = options.lone_lf_ends_line;
    context.warnings = !options.quiet;
    context.page_language = options.language;
    context.paper = options.paper;
    context.code_page = code_page;
    return context;
}

// The bytes the bar counts to: the inputs that are converted, known only
// when every one of their sizes is.
struct InputTotal {
    std::uint64_t bytes = 0;
    bool known = true;
};

InputTotal input_total(const std::vector<Survey>& surveys) {
    InputTotal total;
    for (const auto& survey : surveys) {
        if (survey.skipped) continue;
        total.bytes += survey.input_size;
        total.known = total.known && survey.input_size_known;
    }
    return total;
}

int convert(const Options& options, const korvane::CodePage& code_page) {
    // A filter started at the prompt would wait for text typed at it.
    if (options.filter && ::isatty(STDIN_FILENO) == 1) {
        std::fputs(usage_text().c_str(), stderr);
        std::fputs(hint, stderr);
        return status_usage;
    }
    if (options.output_directory) {
        if (const int error = make_directories(*options.output_directory); error != 0) {
            tell(quoted_name(*options.output_directory) + ": " +
                 host_failure_message(error, false));
            return status_failed;
        }
    }
    const Plan plan = plan_jobs(options);
    const auto& jobs = plan.jobs;
    if (!options.quiet) {
        for (const auto& warning : plan.warnings) tell(warning);
    }

    // No bar where it would land among the converted text on one terminal.
    const bool text_on_terminal = options.output_file == standard_stream && ::isatty(STDOUT_FILENO);
    const bool show_progress = !options.quiet && ::isatty(STDERR_FILENO) == 1 && !text_on_terminal;
    // The sizes of the inputs are only for the bar.
    std::vector<Survey> surveys = survey_jobs(jobs, show_progress, options.replacing);
    if (options.recursive) make_output_directories(jobs, surveys, *options.output_directory);
    const Tables tables = load_tables();

    TempRegistry temps;
    SignalCleanup cleanup(temps);
    std::atomic<std::uint64_t> bytes_read{0};
    const InputTotal total = input_total(surveys);
    ProgressDisplay progress(STDERR_FILENO, show_progress,
                             show_progress ? line_return(STDERR_FILENO) : LineReturn{}, bytes_read,
                             total.bytes, total.known);
    cleanup.before_dying([&progress] { progress.take_away(); });
    // The display goes before the watcher does: it must not be called then.
    struct Unhook {
        SignalCleanup& cleanup;
        ~Unhook() { cleanup.before_dying({}); }
    } unhook{cleanup};

    const Tally tally = run_jobs(jobs, surveys, run_settings(options), tables,
                                 conversion_context(options, code_page, bytes_read, temps),
                                 [&](const std::string& message) {
                                     progress.message(std::string(message_prefix) + message);
                                 });
    progress.stop();
    if (!options.quiet && (jobs.size() > 1 || plan.walked_a_tree)) tell(summary_line(tally));
    return tally.failed == 0 ? status_converted : status_failed;
}

// --info: a line for each file on standard output, in the order given.
// The inputs are planned as a conversion's are, by plan_jobs (the walk of
// -r and what it leaves out; a filter of the names to read belongs there
// too), so that the report covers the very files a conversion would read.
int report_info(const Options& options, const korvane::CodePage& code_page) {
    const Plan plan = plan_jobs(options);
    const auto& jobs = plan.jobs;

    // The lines go out in blocks, or one by one where someone reads them
    // as they come.
    constexpr std::size_t block = std::size_t{64} << 10;
    const bool at_once = ::isatty(STDOUT_FILENO) == 1;
    std::string lines;
    int write_error = 0;
    const auto flush = [&] {
        if (write_error == 0 && !lines.empty()) {
            korvane::write_fully(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(lines.data()),
                                 lines.size(), write_error);
        }
        lines.clear();
        return write_error == 0;
    };
    InfoOutput output;
    output.line = [&](std::string_view line) {
        lines += line;
        return (!at_once && lines.size() < block) || flush();
    };
    output.failure = [&](const std::string& message) {
        flush();
        tell(message);
    };
    InfoSettings settings;
    settings.workers = workers_for(options);
    settings.lone_lf_ends_line = options.lone_lf_ends_line;
    settings.code_page = code_page;
    const std::size_t failures = report_on_files(jobs, settings, output);
    if (!flush()) {
        tell(display_name(standard_stream, true) + ": " + host_failure_message(write_error, false));
        return status_failed;
    }
    return failures == 0 ? status_converted : status_failed;
}

}  // namespace

int main(int argc, char** argv) {
    hold_missing_standard_streams();
    // A reader that goes away, or an output that outgrows the file size
    // limit (ulimit -f), is a failure to tell ("Broken pipe", "File too
    // large") for that file, with its temporary output removed, not a
    // silent death half-way through a batch.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const std::vector<std::string_view> arguments(argv + 1, argv + argc);
        const Command command = parse_command_line(arguments);
        if (std::holds_alternative<ShowHelp>(command)) return print(help_text());
        if (std::holds_alternative<ShowVersion>(command)) return print(version_text());
        if (auto* error = std::get_if<UsageError>(&command)) return usage_error(*error);
        const auto& options = std::get<Options>(command);
        // Built once, before any file is read: the reader looks its
        // characters up in it.
        const auto code_page = korvane::load_code_page(options.code_page);
        if (!code_page) {
            tell("code page " + std::to_string(options.code_page) +
                 " cannot be read: the system's character set converter does not know it");
            return status_failed;
        }
        return options.info ? report_info(options, *code_page) : convert(options, *code_page);
    } catch (const std::exception& e) {
        tell(e.what());
        return status_failed;
    }
}
