// The office rig: programs started with fork and exec in a process group
// of their own, their output in a temporary file, waited for on a clock.
#include "tests/support/office_rig.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

constexpr uid_t nobody = 65534;

std::string make_folder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Everything under `path` given to nobody, so that a run as nobody may
// write there (as root only; anyone else owns it already).
void give_to_nobody(const std::string& path) {
    if (::geteuid() != 0) return;
    if (::chown(path.c_str(), nobody, nobody) != 0) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
        if (::lchown(entry.path().c_str(), nobody, nobody) != 0) break;
    }
}

}  // namespace

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

std::string missing_programs(const std::vector<std::string>& names) {
    std::string missing;
    for (const std::string& name : names) {
        if (find_program(name)) continue;
        missing += missing.empty() ? "not installed: " : ", ";
        missing += name;
    }
    if (!missing.empty()) missing += " (.ci/install-deps installs them)";
    return missing;
}

ProgramRun run_program(const std::vector<std::string>& argv, std::chrono::seconds limit,
                       const RunAs& as) {
    ProgramRun run;
    const std::optional<std::string> program = find_program(argv.at(0));
    if (!program) {
        run.output = argv[0] + ": not found on PATH";
        return run;
    }
    const std::string folder = make_folder("korvane-run");
    const std::string log = folder + "/output";
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) throw std::runtime_error("cannot make a log file");

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::setpgid(0, 0);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(log_fd, 1) < 0 ||
            ::dup2(log_fd, 2) < 0) {
            ::_exit(126);
        }
        if (as.nobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            ::_exit(126);
        }
        if (!as.home.empty()) ::setenv("HOME", as.home.c_str(), 1);
        if (!as.work_dir.empty() && ::chdir(as.work_dir.c_str()) != 0) ::_exit(126);
        ::execv(program->c_str(), args.data());
        ::_exit(127);
    }
    ::setpgid(child, child);  // as the child does: whichever comes first
    ::close(log_fd);
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            run.timed_out = true;
            ::kill(-child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever the program left running in its group ends with it.
    ::kill(-child, SIGKILL);
    if (!run.timed_out && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    run.output = file_bytes(log);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

std::string unzip_test(const std::string& path) {
    const ProgramRun run = run_program({"unzip", "-t", "-q", path}, std::chrono::seconds(60));
    if (run.exit_status == 0) return "";
    return run.output.empty() ? "unzip did not run" : run.output;
}

std::string xml_problems(std::string_view xml) {
    const std::string folder = make_folder("korvane-xml");
    const std::string file = folder + "/part.xml";
    std::ofstream(file, std::ios::binary) << xml;
    const ProgramRun run = run_program({"xmllint", "--noout", file}, std::chrono::seconds(60));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (run.exit_status == 0 && run.output.empty()) return "";
    return run.output.empty() ? "xmllint did not run" : run.output;
}

OfficeRig::OfficeRig() : folder_(make_folder("korvane-office")) {
    ::chmod(folder_.c_str(), 0755);
}

OfficeRig::~OfficeRig() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string OfficeRig::missing() {
    return missing_programs({"soffice"});
}

std::vector<std::string> OfficeRig::convert(const std::vector<std::string>& files,
                                            std::string_view format, std::string_view extension,
                                            std::string* log, bool as_nobody) {
    // Each output is named after its input's stem: two inputs of one stem
    // would be written over each other.
    std::set<std::string> stems;
    for (const std::string& file : files) {
        if (!stems.insert(std::filesystem::path(file).stem().string()).second) {
            throw std::invalid_argument("two files to convert share the name " +
                                        std::filesystem::path(file).stem().string());
        }
    }
    // A fresh profile, HOME and output folder for every run.
    const std::string run = folder_ + "/run" + std::to_string(++runs_);
    const std::string home = run + "/home";
    const std::string out = run + "/out";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(out);
    if (as_nobody) give_to_nobody(run);

    std::vector<std::string> argv = {"soffice",
                                     "--headless",
                                     "--norestore",
                                     "--nolockcheck",
                                     "-env:UserInstallation=file://" + run + "/profile",
                                     "--convert-to",
                                     std::string(format),
                                     "--outdir",
                                     out};
    argv.insert(argv.end(), files.begin(), files.end());
    const ProgramRun done = run_program(argv, limit, {as_nobody, home, run});
    if (log != nullptr) {
        *log = done.output;
        if (done.timed_out) *log += "\n(killed after " + std::to_string(limit.count()) + " s)";
    }
    std::vector<std::string> outputs;
    for (const std::string& file : files) {
        const std::string output =
            out + "/" + std::filesystem::path(file).stem().string() + "." + std::string(extension);
        outputs.push_back(std::filesystem::exists(output) ? output : "");
    }
    return outputs;
}

}  // namespace korvane
