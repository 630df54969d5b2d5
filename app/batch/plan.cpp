#include "app/batch/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace korvane::batch {
namespace {

std::string_view base_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<struct stat> look(const std::string& name, int standard_fd) {
    struct stat st {};
    const int rc = name == standard_stream ? ::fstat(standard_fd, &st) : ::stat(name.c_str(), &st);
    if (rc != 0) return {};
    return st;
}

}  // namespace

std::string output_path(std::string_view input, std::string_view directory,
                        std::string_view suffix) {
    std::string_view stem = base_name(input);
    if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) {
        stem = stem.substr(0, dot);
    }
    std::string path(directory);
    if (!path.ends_with('/')) path += '/';
    path += stem;
    path += suffix;
    return path;
}

std::variant<std::vector<Job>, UsageError> plan_jobs(const Options& options) {
    std::vector<Job> jobs;
    if (options.output_file) {
        jobs.push_back({options.inputs.front(), *options.output_file});
        return jobs;
    }
    std::map<std::string, std::string> first_input_of;  // output -> input
    for (const auto& input : options.inputs) {
        Job job{input, output_path(input, *options.output_directory, options.suffix)};
        auto [it, fresh] = first_input_of.emplace(job.output, input);
        if (!fresh) {
            return UsageError{"'" + it->second + "' and '" + input +
                              "' would both be written to '" + job.output + "'"};
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::string display_name(std::string_view name, bool is_output) {
    if (name == standard_stream) return is_output ? "standard output" : "standard input";
    return std::string(name);
}

std::vector<Survey> survey_jobs(const std::vector<Job>& jobs) {
    std::vector<Survey> surveys(jobs.size());
    std::vector<std::optional<FileIdentity>> inputs(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto st = look(jobs[i].input, STDIN_FILENO);
        // An input that is not there will fail at once, having read nothing.
        surveys[i].input_size_known = !st || S_ISREG(st->st_mode);
        if (!st) continue;
        inputs[i] = identity_of(*st);
        if (S_ISREG(st->st_mode)) surveys[i].input_size = static_cast<std::uint64_t>(st->st_size);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Survey& survey = surveys[i];
        const bool to_stdout = jobs[i].output == standard_stream;
        const auto st = look(jobs[i].output, STDOUT_FILENO);
        if (to_stdout) {
            survey.output_kind = OutputKind::standard_output;
        } else if (!st) {
            survey.output_kind = OutputKind::absent;
        } else if (S_ISDIR(st->st_mode)) {
            survey.output_kind = OutputKind::directory;
        } else if (S_ISREG(st->st_mode)) {
            survey.output_kind = OutputKind::regular;
        } else {
            survey.output_kind = OutputKind::stream;
        }
        // Only a regular file can be destroyed by being written over: a
        // terminal or a pipe that is also an input is no danger.
        if (!st || !S_ISREG(st->st_mode)) continue;
        const FileIdentity output = identity_of(*st);
        if (!to_stdout) survey.replaced = output;
        const std::string who = display_name(jobs[i].output, true);
        if (inputs[i] == output) {
            survey.refusal = who + ": output is the input file";
            continue;
        }
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            if (inputs[k] != output) continue;
            survey.refusal =
                who + ": output is the input file " + display_name(jobs[k].input, false);
            break;
        }
    }
    return surveys;
}

}  // namespace korvane::batch
