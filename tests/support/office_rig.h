// OfficeRig: the programs that read what the word-processor targets write,
// run as a user would run them, each within a time limit:
//
// - LibreOffice without its windows (soffice --headless --convert-to),
//   which opens DOCX, ODT and RTF and exports them as text, HTML or PDF.
//   Each rig has a fresh profile and HOME of its own (LibreOffice writes
//   both, and two runs sharing a profile would meet), so rigs run side by
//   side; a run that passes its limit is killed with its process group;
// - unzip -t, which tests every entry of a zip package;
// - xmllint --noout, which parses an XML part.
//
// A program that is not installed is told by missing(), for the test to
// skip with that message. As root, a conversion may also run as the user
// nobody (65534), to show that nothing in it needs root.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct ProgramRun {
    bool started = false;
    bool timed_out = false;
    int exit_status = -1;  // of a program that exited; -1 otherwise
    std::string output;    // standard output and error together
};

struct RunAs {
    bool nobody = false;   // as root: drop to user and group 65534 first
    std::string home;      // HOME for the program; empty: as it is
    std::string work_dir;  // empty: as it is
};

// Runs argv[0] (looked up on PATH) with its standard input empty.
ProgramRun run_program(const std::vector<std::string>& argv, std::chrono::seconds limit,
                       const RunAs& as = {});

// The program's path on PATH, if it is there.
std::optional<std::string> find_program(std::string_view name);

// What a test needs that is not installed, as a message to skip with;
// empty when everything named is there.
std::string missing_programs(const std::vector<std::string>& names);

// unzip -t over the package: empty when every entry tests OK, else what
// unzip said.
std::string unzip_test(const std::string& path);

// xmllint --noout over the bytes: empty when they are well-formed XML,
// else xmllint's complaint.
std::string xml_problems(std::string_view xml);

class OfficeRig {
public:
    static constexpr std::chrono::seconds limit{180};

    OfficeRig();
    ~OfficeRig();
    OfficeRig(const OfficeRig&) = delete;
    OfficeRig& operator=(const OfficeRig&) = delete;

    // Empty when soffice is installed, else why the test must skip.
    static std::string missing();

    // A folder of the rig's own (readable by nobody too), for the files
    // to convert.
    const std::string& folder() const { return folder_; }

    // Converts each file into `format` (soffice's --convert-to: "txt",
    // "html", "pdf", or with a filter, "txt:Text (encoded):UTF8") in one
    // run of LibreOffice; gives the outputs' paths in the same order, an
    // empty one where no output came. `log` gets what soffice said. The
    // files' names without their extensions must differ (each output is
    // named so).
    std::vector<std::string> convert(const std::vector<std::string>& files, std::string_view format,
                                     std::string_view extension, std::string* log = nullptr,
                                     bool as_nobody = false);

private:
    std::string folder_;
    int runs_ = 0;
};

// A file's bytes; empty when it cannot be read.
std::string file_bytes(const std::string& path);

}  // namespace korvane
