#include "batch/plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "batch/descriptor_names.h"
#include "batch/names_in_messages.h"
#include "platform/disk.h"
#include "runtime/error.h"

namespace korvane::batch {
namespace {

std::string_view base_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<struct stat> look(const std::string& name, int standard_fd) {
    struct stat st {};
    const int rc = name == standard_stream ? ::fstat(standard_fd, &st) : ::stat(name.c_str(), &st);
    if (rc != 0) return {};
    return st;
}

std::optional<struct stat> look_at_descriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return st;
}

}  // namespace

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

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

std::string whole_name_output_path(std::string_view input, std::string_view directory,
                                   std::string_view suffix) {
    std::string path(directory);
    if (!path.ends_with('/')) path += '/';
    path += base_name(input);
    path += suffix;
    return path;
}

std::string output_is_input(const Job& job, std::string_view other_input) {
    std::string message = display_name(job.input, false) + ": output " +
                          display_name(job.output, true) + " is the input file";
    if (!other_input.empty()) message += " " + display_name(other_input, false);
    return message;
}

int make_directories(const std::string& path, std::size_t known_to_exist) {
    for (std::size_t at = known_to_exist; at != std::string::npos;) {
        at = path.find('/', at + 1);
        const std::string step = path.substr(0, at);
        if (::mkdir(step.c_str(), 0777) == 0) continue;
        const int error = errno;
        struct stat st {};
        if (::stat(step.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return error == EEXIST ? ENOTDIR : error;
    }
    return 0;
}

namespace {

std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !path.ends_with('/')) path += '/';
    path += name;
    return path;
}

std::optional<FileIdentity> directory_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return identity_of(st);
}

enum class Within : std::uint8_t { no, itself, inside };

// Whether the directory `path` is `tree` or lies inside it, by its parents
// followed up to the root (as the system resolves "..", whatever links
// the path went through).
Within lies_within(const std::string& path, const FileIdentity& tree) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    std::optional<FileIdentity> below;
    Within found = Within::no;
    while (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) break;
        const FileIdentity here = identity_of(st);
        if (here == tree) {
            found = below ? Within::inside : Within::itself;
            break;
        }
        if (below == here) break;  // the root is its own parent
        below = here;
        const int parent = ::openat(fd, "..", flags);
        ::close(fd);
        fd = parent;
    }
    if (fd >= 0) ::close(fd);
    return found;
}

// The jobs of one run, with their first output names.
class JobList {
public:
    JobList(const Options& options, std::optional<FileIdentity> output_tree)
        : options_(options), output_tree_(output_tree) {}

    void add(const std::string& input, const std::string& output_folder) {
        // A report on the files writes none: no output to name or share.
        if (options_.info) {
            jobs_.push_back({input, {}, {}});
            return;
        }
        jobs_.push_back({input, options_.keep_extension
                                    ? whole_name_output_path(input, output_folder, options_.suffix)
                                    : output_path(input, output_folder, options_.suffix)});
    }

    // A job that only tells `problem` about `input`.
    void tell(const std::string& input, std::string problem) {
        jobs_.push_back({input, {}, std::move(problem)});
    }

    // The files of `folder` and its subdirectories, their outputs under
    // `output_folder`. One directory is open at a time, however deep the
    // tree.
    void walk(const std::string& folder, const std::string& output_folder) {
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            const int error = errno;
            tell(folder, display_name(folder, false) + ": " + host_failure_message(error, true));
            return;
        }
        // The outputs of this run, or of an earlier one, are never input.
        if (struct stat st{}; output_tree_ && ::fstat(::dirfd(listing), &st) == 0 &&
                              identity_of(st) == *output_tree_) {
            ::closedir(listing);
            return;
        }
        std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_REG && !selected(options_.selection, entry->d_name)) continue;
            if (type == DT_DIR || type == DT_REG)
                entries.emplace_back(entry->d_name, type == DT_DIR);
        }
        ::closedir(listing);
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, is_directory] : entries) {
            const std::string path = joined(folder, name);
            if (is_directory) {
                walk(path, joined(output_folder, name));
            } else {
                add(path, output_folder);
            }
        }
    }

    std::vector<Job> take() { return std::move(jobs_); }

private:
    const Options& options_;
    std::optional<FileIdentity> output_tree_;
    std::vector<Job> jobs_;
};

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The sets of jobs whose outputs have one name, each in the order of its
// jobs, the sets in the order of their first jobs.
std::vector<std::vector<std::size_t>> shared_outputs(const std::vector<Job>& jobs) {
    std::unordered_map<std::string_view, std::size_t> first_with;  // output -> job
    std::unordered_map<std::size_t, std::size_t> set_of;           // first job -> set
    std::vector<std::vector<std::size_t>> sets;
    first_with.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].problem) continue;
        const auto [first, fresh] = first_with.try_emplace(jobs[i].output, i);
        if (fresh) continue;
        const auto [set, new_set] = set_of.try_emplace(first->second, sets.size());
        if (new_set) sets.push_back({first->second});
        sets[set->second].push_back(i);
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += quoted_argument(names[i]);
    }
    return text;
}

// Gives the jobs of each set that would share an output name outputs named
// after their inputs' whole names (unless they have those already), and
// refuses the jobs whose outputs share a name even so. Returns a warning
// for each set renamed.
std::vector<std::string> settle_shared_names(std::vector<Job>& jobs, const Options& options) {
    auto sets = shared_outputs(jobs);
    if (sets.empty()) return {};
    std::vector<std::string> warnings;
    if (!options.keep_extension) {
        for (const auto& set : sets) {
            const std::string shared = jobs[set.front()].output;
            std::vector<std::string> inputs;
            std::vector<std::string> outputs;
            for (const std::size_t i : set) {
                Job& job = jobs[i];
                const std::string folder = job.output.substr(0, job.output.rfind('/') + 1);
                job.output = whole_name_output_path(job.input, folder, options.suffix);
                inputs.push_back(job.input);
                outputs.push_back(job.output);
            }
            warnings.push_back("warning: " + listed(inputs) + " would " +
                               (set.size() == 2 ? "both" : "all") + " be written to " +
                               quoted_argument(shared) + ": named " + listed(outputs) + " instead");
        }
        sets = shared_outputs(jobs);
    }
    for (const auto& set : sets) {
        for (const std::size_t i : set) {
            const std::size_t other = i == set.front() ? set[1] : set.front();
            jobs[i].problem = display_name(jobs[i].input, false) + ": output " +
                              display_name(jobs[i].output, true) + " is also the output of " +
                              display_name(jobs[other].input, false);
        }
    }
    return warnings;
}

}  // namespace

Plan plan_jobs(const Options& options) {
    Plan plan;
    if (options.output_file) {
        plan.jobs = {{options.inputs.front(), *options.output_file}};
        return plan;
    }
    const std::string top = options.output_directory.value_or(std::string());
    const auto output_tree =
        options.recursive && options.output_directory ? directory_identity(top) : std::nullopt;
    JobList jobs(options, output_tree);
    for (const auto& input : options.inputs) {
        if (!options.recursive || input == standard_stream || !is_directory(input)) {
            jobs.add(input, top);
            continue;
        }
        plan.walked_a_tree = true;
        if (const Within within = output_tree ? lies_within(input, *output_tree) : Within::no;
            within != Within::no) {
            jobs.tell(input, display_name(input, false) +
                                 (within == Within::itself ? ": is the output directory"
                                                           : ": lies inside the output directory") +
                                 ", whose files are never converted");
            continue;
        }
        const std::string_view own = base_name(input);
        const bool nameless = own.empty() || own == "." || own == ".." || own == "/";
        jobs.walk(input, nameless ? top : joined(top, own));
    }
    plan.jobs = jobs.take();
    if (!options.info) plan.warnings = settle_shared_names(plan.jobs, options);
    return plan;
}

void make_output_directories(const std::vector<Job>& jobs, std::vector<Survey>& surveys,
                             std::string_view top) {
    std::map<std::string, int> made;  // folder -> 0 or the errno of its failure
    const auto make = [&](const std::string& folder) {
        const auto known = made.find(folder);
        if (known != made.end()) return known->second;
        // Each folder below the top, outermost first.
        const int error = make_directories(folder, top.size());
        made.emplace(folder, error);
        return error;
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (surveys[i].refusal || surveys[i].skipped || jobs[i].output == standard_stream) continue;
        const auto slash = jobs[i].output.rfind('/');
        if (slash == std::string::npos || slash <= top.size()) continue;
        if (const int error = make(jobs[i].output.substr(0, slash)); error != 0) {
            surveys[i].refusal =
                display_name(jobs[i].output, true) + ": " + host_failure_message(error, false);
        }
    }
}

std::string host_failure_message(int error_number, bool about_input) {
    switch (error_number) {
    case ENOENT:
        if (about_input) return std::string(error_message(error::file_not_found));
        break;
    case ENOSPC:
    case EDQUOT: return std::string(error_message(error::disk_full));
    case EROFS: return std::string(error_message(DiskFault::write_protect));
    default: break;
    }
    // strerror() may share one buffer between threads; this does not.
    char buffer[128];
    return strerror_r(error_number, buffer, sizeof buffer);
}

namespace {

// The names in each directory that many outputs go to, read once, so that
// an output whose name is not there needs no look of its own (a folder of
// thousands of new outputs is the usual batch).
class OutputListings {
public:
    explicit OutputListings(const std::vector<Job>& jobs) {
        std::unordered_map<std::string_view, std::size_t> outputs_in;
        for (const Job& job : jobs) {
            if (job.output != standard_stream && !job.problem) ++outputs_in[folder_of(job.output)];
        }
        for (const auto& [folder, count] : outputs_in) {
            if (count < worth_listing) continue;
            DIR* listing = ::opendir(folder.empty() ? "." : std::string(folder).c_str());
            if (listing == nullptr) {
                // A directory that is not there holds nothing; one that
                // cannot be read leaves its outputs to be looked at one by one.
                if (errno == ENOENT) listed_[folder];
                continue;
            }
            auto& names = listed_[folder];
            while (const dirent* entry = ::readdir(listing)) names.emplace(entry->d_name);
            ::closedir(listing);
        }
    }

    // False when the name is surely not there; true when it may be.
    bool may_exist(std::string_view output) const {
        const auto listed = listed_.find(folder_of(output));
        if (listed == listed_.end()) return true;
        return listed->second.contains(std::string(base_name(output)));
    }

private:
    static constexpr std::size_t worth_listing = 16;

    static std::string_view folder_of(std::string_view path) {
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos) return {};
        return path.substr(0, std::max<std::size_t>(slash, 1));  // "/x" is in "/"
    }

    std::unordered_map<std::string_view, std::unordered_set<std::string>> listed_;
};

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<std::uint64_t>()(id.inode * 31 + id.device);
    }
};

}  // namespace

namespace {

// What the output name stands for right now (links followed): its kind in
// `survey`, and the file it leads to when there is one.
std::optional<struct stat> survey_output(const std::string& output, const OutputListings& listings,
                                         Survey& survey) {
    std::optional<struct stat> st;
    bool through_link = false;
    struct stat link {};
    if (output == standard_stream) {
        survey.output_kind = OutputKind::standard_output;
        st = look_at_descriptor(STDOUT_FILENO);
    } else if (!listings.may_exist(output) || ::lstat(output.c_str(), &link) != 0) {
        survey.output_kind = OutputKind::absent;
    } else if (!S_ISLNK(link.st_mode)) {
        st = link;
    } else if (const auto fd = linked_descriptor(output)) {
        // Renaming over such a name would replace the link, not write
        // into the file behind it.
        survey.output_kind = OutputKind::descriptor;
        survey.output_descriptor = *fd;
        st = look_at_descriptor(*fd);
    } else {
        st = look(output, STDOUT_FILENO);
        through_link = true;
        // A link to nothing is replaced by the new file.
        if (!st) survey.output_kind = OutputKind::regular;
    }
    if (st && survey.output_kind == OutputKind::absent) {
        survey.output_kind = S_ISDIR(st->st_mode)   ? OutputKind::directory
                             : S_ISREG(st->st_mode) ? OutputKind::regular
                                                    : OutputKind::stream;
        if (survey.output_kind == OutputKind::stream) {
            survey.stream = identity_of(*st);
            survey.stream_through_link = through_link;
        }
    }
    return st;
}

// What survey_outputs finds beside the surveys: the regular files the
// outputs are, and the modification times of those there to be replaced
// (for -u).
struct OutputFiles {
    std::vector<std::optional<FileIdentity>> identities;
    std::vector<std::optional<timespec>> times;
    bool any = false;  // some output is a regular file already
};

OutputFiles survey_outputs(const std::vector<Job>& jobs, Replacing replacing,
                           std::vector<Survey>& surveys) {
    OutputFiles found;
    found.identities.resize(jobs.size());
    found.times.resize(replacing == Replacing::when_older ? jobs.size() : 0);
    const OutputListings listings(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Survey& survey = surveys[i];
        if (jobs[i].problem) {
            survey.refusal = jobs[i].problem;
            continue;
        }
        const std::optional<struct stat> st = survey_output(jobs[i].output, listings, survey);
        // -n leaves whatever would be replaced; -u needs the times below.
        if (survey.output_kind == OutputKind::regular && replacing == Replacing::never) {
            survey.skipped = true;
        }
        // Only a regular file can be destroyed by being written over: a
        // terminal or a pipe that is also an input is no danger.
        if (!st || !S_ISREG(st->st_mode)) continue;
        found.identities[i] = identity_of(*st);
        found.any = true;
        if (survey.output_kind == OutputKind::regular) {
            survey.replaced = found.identities[i];
            survey.replaced_ownership = Ownership{st->st_mode & 07777u, st->st_uid, st->st_gid};
            if (!found.times.empty()) found.times[i] = st->st_mtim;
        }
    }
    return found;
}

// The inputs' sizes and files; with -u, the jobs whose input is not newer
// than their output are skipped.
std::vector<std::optional<FileIdentity>> survey_inputs(const std::vector<Job>& jobs,
                                                       const OutputFiles& outputs,
                                                       std::vector<Survey>& surveys) {
    std::vector<std::optional<FileIdentity>> inputs(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].problem) continue;
        const auto st = look(jobs[i].input, STDIN_FILENO);
        // An input that is not there will fail at once, having read nothing.
        surveys[i].input_size_known = !st || S_ISREG(st->st_mode);
        if (!st) continue;
        inputs[i] = identity_of(*st);
        if (S_ISREG(st->st_mode)) surveys[i].input_size = static_cast<std::uint64_t>(st->st_size);
        // As cp -u: an input modified after its output replaces it, one of
        // the same time does not.
        if (!outputs.times.empty() && outputs.times[i] && !later(st->st_mtim, *outputs.times[i])) {
            surveys[i].skipped = true;
        }
    }
    return inputs;
}

// Refuses each job whose output is its own input or another one.
void refuse_outputs_that_are_inputs(const std::vector<Job>& jobs, const OutputFiles& outputs,
                                    const std::vector<std::optional<FileIdentity>>& inputs,
                                    std::vector<Survey>& surveys) {
    // The first input of each identity, to tell which one an output is.
    std::unordered_map<FileIdentity, std::size_t, IdentityHash> first_input;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (inputs[i]) first_input.emplace(*inputs[i], i);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& output = outputs.identities[i];
        if (!output) continue;
        std::optional<std::string> refusal;
        if (inputs[i] == output) {
            refusal = output_is_input(jobs[i]);
        } else if (const auto k = first_input.find(*output); k != first_input.end()) {
            refusal = output_is_input(jobs[i], jobs[k->second].input);
        }
        // Told whatever -n or -u say: the command line asks for the impossible.
        if (refusal) {
            surveys[i].refusal = std::move(refusal);
            surveys[i].skipped = false;
        }
    }
}

}  // namespace

std::vector<Survey> survey_jobs(const std::vector<Job>& jobs, bool input_sizes,
                                Replacing replacing) {
    std::vector<Survey> surveys(jobs.size());
    const OutputFiles outputs = survey_outputs(jobs, replacing, surveys);
    if (!input_sizes && !outputs.any) return surveys;
    const auto inputs = survey_inputs(jobs, outputs, surveys);
    refuse_outputs_that_are_inputs(jobs, outputs, inputs, surveys);
    return surveys;
}

}  // namespace korvane::batch
