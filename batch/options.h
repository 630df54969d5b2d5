// The command line of korvane-convert: what the user asked for, before any
// file is looked at. Parsing never touches the file system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/selection.h"
#include "convert/document/document_conversion.h"

namespace korvane::batch {

enum class Target : unsigned char {
    wordstar,
    ventura,
    text,
    markdown,
    html,
    docx,
    odt,
    rtf,
    printed,
    pdf,
};

// The targets read by the WordStar document reader, written without
// records: in UTF-8, as the zip packages of DOCX and ODT, as RTF's 7-bit
// text, or as the pages WordStar prints (text pages, PDF).
inline bool is_modern(Target target) {
    return target != Target::wordstar && target != Target::ventura;
}

// The name a user gives for standard input (as a FILE) or standard output
// (as the argument of -o).
inline constexpr std::string_view standard_stream = "-";

// What the modern targets keep that they leave out by default.
struct ModernKeep {
    bool comments = false;  // --comments
    bool headers = false;   // --headers
};

// What is done with an output that is already there.
enum class Replacing : unsigned char {
    always,
    never,       // -n: it is left as it is
    when_older,  // -u: it is replaced only by a FILE modified after it
};

struct Options {
    Target target = Target::wordstar;
    std::optional<std::string> output_file;       // -o
    std::optional<std::string> output_directory;  // -d
    std::string suffix;                           // default by target unless --suffix
    bool keep_extension = false;                  // outputs named after the whole name
    Replacing replacing = Replacing::always;      // -n, -u
    Selection selection;                          // --include, --exclude: what -r takes
    unsigned jobs = 0;                            // 0: one per core
    bool recursive = false;                       // -r: directories among the inputs
    bool preserve = false;                        // the input's times, mode and owner
    bool lone_lf_ends_line = false;               // --lf: Unix text
    bool keep_toggles = false;
    ModernKeep keep;
    std::string language = "en";  // --lang: the HTML page's language
    int code_page = 437;          // --codepage: what the reader reads bytes above 127 as
    Paper paper = Paper::letter;  // --paper: the PDF pages'
    bool quiet = false;           // no progress bar, no warnings, no summary
    bool info = false;            // --info: tell what each input is, convert nothing
    // No FILE and no -o or -d: standard input to standard output, as a
    // filter (inputs and output_file are then "-").
    bool filter = false;
    std::vector<std::string> inputs;
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;
};

using Command = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// The index in `names` of the long option `name` stands for: the exact
// name, else the one name that begins with it; else the usage error of an
// unknown or an ambiguous abbreviation.
std::variant<std::size_t, UsageError> match_long_option(std::string_view name,
                                                        std::span<const std::string_view> names);

// `arguments` excludes the program name.
Command parse_command_line(const std::vector<std::string_view>& arguments);

std::string_view default_suffix(Target target);

// The usage lines that begin the help.
std::string usage_text();
std::string help_text();
std::string version_text();

}  // namespace korvane::batch
