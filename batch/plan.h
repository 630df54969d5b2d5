// From the command line to the list of conversions to run: the files of the
// trees -r walks, the output name of every input (the whole name where two
// would share one), and the look at the file system, before anything is
// written, that refuses an output that would replace one of the inputs and
// skips the outputs that -n or -u leave as they are.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/options.h"
#include "platform/disk.h"

namespace korvane::batch {

// One conversion. "-" stands for standard input or output.
struct Job {
    std::string input;
    std::string output;
    // Set for a job that is only told, never run: a directory that -r
    // could not read or must not read (no output then), or an input whose
    // output another input would have too.
    std::optional<std::string> problem = std::nullopt;
    friend bool operator==(const Job&, const Job&) = default;
};

// DIR/<base name of input without its last extension><suffix>. A leading
// dot does not start an extension (".notes" keeps its name).
std::string output_path(std::string_view input, std::string_view directory,
                        std::string_view suffix);
// DIR/<base name of input><suffix>, as --keep-extension names outputs.
std::string whole_name_output_path(std::string_view input, std::string_view directory,
                                   std::string_view suffix);

struct Plan {
    std::vector<Job> jobs;
    // One line for each set of inputs that would have shared an output,
    // and were named after their whole names instead.
    std::vector<std::string> warnings;
    bool walked_a_tree = false;  // -r found a directory among the inputs
};

// The jobs in the order given. With -r a directory among the inputs stands
// for the regular files in it and in its subdirectories that the selection
// takes, in byte order of their names, whose names do not begin with a
// dot; their outputs mirror the tree under DIR/<the directory's own name>/
// (the directory "." or ".." straight under DIR). Symbolic links in the
// tree are left out; a link given as an input is followed. With --info
// the jobs name no output. The output
// directory, found by device and inode, is never walked: a directory of
// the tree that is the output directory is left out, and a directory input
// that is (or lies inside) the output directory is a job that tells so.
//
// Inputs whose outputs would have one name are named after their whole
// names instead (CHAPTER1.DOC.md beside CHAPTER1.BAK.md), with a warning;
// those whose outputs still share a name are refused (their jobs tell it).
Plan plan_jobs(const Options& options);

// Makes `path` and every missing directory above it, as mkdir -p does
// (each with mode 0777 less the umask), leaving alone the first
// `known_to_exist` characters of it. Returns 0, or the errno of the step
// that failed (ENOTDIR where a step is there and no directory).
int make_directories(const std::string& path, std::size_t known_to_exist = 0);

// What the output name stands for right now.
enum class OutputKind : std::uint8_t {
    standard_output,
    absent,      // nothing there: made new
    regular,     // a file (or a link to one) to be replaced
    directory,   // refused
    stream,      // a device or a pipe (or a link to one): written into directly
    descriptor,  // one of the program's own open files by name (/dev/stdout,
                 // /dev/fd/N, /proc/self/fd/N): written into as "-" is
};

// Who owns a file and what it lets others do, as the file being replaced
// hands it on to the file that replaces it.
struct Ownership {
    unsigned mode = 0;  // permission bits, with set-id and sticky bits
    unsigned owner = 0;
    unsigned group = 0;
};

struct Survey {
    std::uint64_t input_size = 0;   // a regular input's size, else 0
    bool input_size_known = false;  // false for a pipe or a device
    OutputKind output_kind = OutputKind::absent;
    int output_descriptor = -1;                   // for OutputKind::descriptor
    std::optional<FileIdentity> replaced;         // the regular file the output replaces
    std::optional<Ownership> replaced_ownership;  // and who owns it
    // For OutputKind::stream: the device or pipe found, and whether the
    // name is a symbolic link to it. Only that one is written into.
    std::optional<FileIdentity> stream;
    bool stream_through_link = false;
    std::optional<std::string> refusal;  // why this job must not run
    // The output is there and is left as it is (-n, -u): the job is not run.
    bool skipped = false;
};

// Looks at every output (links followed) and, where an output exists or
// `input_sizes` asks for their sizes, at every input. An output that is one
// of the inputs, by device and inode, is refused; standard output counts
// when it is a regular file. Inputs that cannot be looked at are left for
// the conversion to report. Without `input_sizes` and with no output there
// already, no input is looked at (input_size_known is then true, and the
// size 0).
//
// `replacing` says which outputs that are there to be replaced (regular
// files, and links to them or to nothing) are skipped: with
// Replacing::never all of them, with Replacing::when_older those modified
// no earlier than their input (to the nanosecond). An output written into
// in place (standard output, a device, a pipe) is never skipped, nor a job
// refused.
std::vector<Survey> survey_jobs(const std::vector<Job>& jobs, bool input_sizes = true,
                                Replacing replacing = Replacing::always);

// The device and inode of the file `st` describes.
FileIdentity identity_of(const struct stat& st);

// What a job whose output is one of the inputs is told:
// "INPUT: output OUTPUT is the input file" and, when it is another input
// than the job's own, that input's name.
std::string output_is_input(const Job& job, std::string_view other_input = {});

// Makes the directories below `top` that the outputs of the jobs not
// refused go to, as mkdir -p does; a job whose directory cannot be made is
// refused with the reason.
void make_output_directories(const std::vector<Job>& jobs, std::vector<Survey>& surveys,
                             std::string_view top);

// What a failed host call is told as, for every target and every step
// (opening, reading, writing, making the output final): the program's own
// words where the failure is exactly one of its errors ("Disk full",
// "Disk Write Protect"), the system's otherwise ("Input/output error"). A
// missing output directory is no missing file, so ENOENT is "File not
// found" only `about_input`.
std::string host_failure_message(int error_number, bool about_input);

}  // namespace korvane::batch
