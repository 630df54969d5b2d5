#include "batch/options.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/version_text.h"
#include "batch/names_in_messages.h"
#include "convert/document/code_pages.h"

namespace korvane::batch {
namespace {

constexpr unsigned most_jobs = 4096;

struct Parsed {
    Options options;
    std::optional<std::string> target;  // the word given to --to
    bool suffix_given = false;
    bool no_clobber = false;
    bool update = false;
    bool language_given = false;
    bool code_page_given = false;
    bool paper_given = false;
    bool help = false;
    bool version = false;
};

using Problem = std::optional<UsageError>;

Problem add_pattern(std::string_view option, std::string_view pattern,
                    std::vector<std::string>& patterns) {
    if (auto problem = pattern_problem(pattern)) {
        return UsageError{"the pattern " + quoted_argument(pattern) + " of --" +
                          std::string(option) + " " + *problem};
    }
    patterns.emplace_back(pattern);
    return {};
}

// A language tag as HTML's lang attribute takes it (en, de-CH, sr-Latn-RS,
// x-klingon): subtags of 1 to 8 ASCII letters or digits joined by single
// hyphens, the first of letters alone. Nothing else can reach the page.
bool is_language_tag(std::string_view tag) {
    if (tag.empty() || tag.size() > 64) return false;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
        const auto hyphen = tag.find('-', start);
        const std::string_view subtag = tag.substr(start, hyphen - start);
        if (subtag.empty() || subtag.size() > 8) return false;
        for (const char c : subtag) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (!letter && (first || !digit)) return false;
        }
        if (hyphen == std::string_view::npos) return true;
        first = false;
        start = hyphen + 1;
    }
}

std::optional<unsigned> parse_jobs(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc{} || stop != end || value < 1 || value > most_jobs) return {};
    return value;
}

// ---- the options ----
//
// One row per option: its long name, its letter (0: none), whether it takes
// a value, and what it does. A long option may be shortened to any prefix
// that no other long option shares, so a row added here is reachable by
// its prefixes at once.

struct OptionRow {
    std::string_view name;
    char letter;
    bool takes_value;
    Problem (*apply)(std::string_view value, Parsed& parsed);
};

constexpr OptionRow option_table[] = {
    {"to", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         p.target = std::string(value);
         return {};
     }},
    {"output", 'o', true,
     [](std::string_view value, Parsed& p) -> Problem {
         if (value.empty()) return UsageError{"the output file name is empty"};
         p.options.output_file = std::string(value);
         return {};
     }},
    {"directory", 'd', true,
     [](std::string_view value, Parsed& p) -> Problem {
         if (value.empty()) return UsageError{"the output directory name is empty"};
         p.options.output_directory = std::string(value);
         return {};
     }},
    {"paper", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         p.paper_given = true;
         if (value == "letter") {
             p.options.paper = Paper::letter;
         } else if (value == "a4") {
             p.options.paper = Paper::a4;
         } else {
             return UsageError{"unknown paper " + quoted_argument(value) +
                               " (choose letter or a4)"};
         }
         return {};
     }},
    {"suffix", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         if (value.find('/') != std::string_view::npos) {
             return UsageError{"the suffix " + quoted_argument(value) + " holds a '/'"};
         }
         p.options.suffix = std::string(value);
         p.suffix_given = true;
         return {};
     }},
    {"keep-extension", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.keep_extension = true;
         return {};
     }},
    {"no-clobber", 'n', false,
     [](std::string_view, Parsed& p) -> Problem {
         p.no_clobber = true;
         return {};
     }},
    {"update", 'u', false,
     [](std::string_view, Parsed& p) -> Problem {
         p.update = true;
         return {};
     }},
    {"include", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         return add_pattern("include", value, p.options.selection.include);
     }},
    {"exclude", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         return add_pattern("exclude", value, p.options.selection.exclude);
     }},
    {"jobs", 'j', true,
     [](std::string_view value, Parsed& p) -> Problem {
         const auto jobs = parse_jobs(value);
         if (!jobs) {
             return UsageError{"invalid number of jobs '" + std::string(value) +
                               "' (give a whole number from 1 to " + std::to_string(most_jobs) +
                               ")"};
         }
         p.options.jobs = *jobs;
         return {};
     }},
    {"recursive", 'r', false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.recursive = true;
         return {};
     }},
    {"preserve", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.preserve = true;
         return {};
     }},
    {"lf", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.lone_lf_ends_line = true;
         return {};
     }},
    {"keep-toggles", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.keep_toggles = true;
         return {};
     }},
    {"comments", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.keep.comments = true;
         return {};
     }},
    {"headers", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.keep.headers = true;
         return {};
     }},
    {"lang", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         if (!is_language_tag(value)) {
             return UsageError{"invalid language tag " + quoted_argument(value) +
                               " (give letters, digits and hyphens, as en or de-CH)"};
         }
         p.options.language = std::string(value);
         p.language_given = true;
         return {};
     }},
    {"codepage", 0, true,
     [](std::string_view value, Parsed& p) -> Problem {
         // 850, or as the system's converter names it: CP850, IBM850.
         std::string_view digits = value;
         for (const std::string_view prefix : {"cp", "ibm"}) {
             if (digits.size() > prefix.size() &&
                 std::equal(prefix.begin(), prefix.end(), digits.begin(), [](char a, char b) {
                     return a == (b >= 'A' && b <= 'Z' ? b + 32 : b);
                 })) {
                 digits.remove_prefix(prefix.size());
             }
         }
         const auto known = known_code_pages();
         int number = 0;
         const char* const last = digits.data() + digits.size();
         const auto [end, error] = std::from_chars(digits.data(), last, number);
         if (digits.empty() || digits[0] == '-' || error != std::errc{} || end != last ||
             std::find(known.begin(), known.end(), number) == known.end()) {
             return UsageError{"unknown code page " + quoted_argument(value) + " (choose " +
                               known_code_pages_text() + ")"};
         }
         p.options.code_page = number;
         p.code_page_given = true;
         return {};
     }},
    {"quiet", 'q', false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.quiet = true;
         return {};
     }},
    {"info", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.options.info = true;
         return {};
     }},
    {"help", 'h', false,
     [](std::string_view, Parsed& p) -> Problem {
         p.help = true;
         return {};
     }},
    {"version", 0, false,
     [](std::string_view, Parsed& p) -> Problem {
         p.version = true;
         return {};
     }},
};

std::variant<const OptionRow*, UsageError> find_long(std::string_view name) {
    std::vector<std::string_view> names;
    for (const OptionRow& row : option_table) names.push_back(row.name);
    const auto match = match_long_option(name, names);
    if (const auto* error = std::get_if<UsageError>(&match)) return *error;
    return &option_table[std::get<std::size_t>(match)];
}

const OptionRow* find_short(char letter) {
    for (const OptionRow& row : option_table) {
        if (row.letter == letter) return &row;
    }
    return nullptr;
}

// One walk over the arguments; the first wrong one ends it with its usage error.
class Parser {
public:
    explicit Parser(const std::vector<std::string_view>& arguments) : args_(arguments) {}

    Problem run(Parsed& parsed) {
        bool options_ended = false;
        for (i_ = 0; i_ < args_.size(); ++i_) {
            const std::string_view arg = args_[i_];
            if (options_ended || arg == standard_stream || !arg.starts_with('-')) {
                parsed.options.inputs.emplace_back(arg);
            } else if (arg == "--") {
                options_ended = true;
            } else if (arg.starts_with("--")) {
                if (auto error = long_option(arg.substr(2), parsed)) return error;
            } else {
                if (auto error = short_options(arg.substr(1), parsed)) return error;
            }
        }
        return {};
    }

private:
    Problem long_option(std::string_view text, Parsed& parsed) {
        std::string_view name = text;
        std::optional<std::string_view> inline_value;
        if (auto equals = text.find('='); equals != std::string_view::npos) {
            name = text.substr(0, equals);
            inline_value = text.substr(equals + 1);
        }
        const auto found = find_long(name);
        if (const auto* error = std::get_if<UsageError>(&found)) return *error;
        const OptionRow& row = *std::get<const OptionRow*>(found);
        const std::string shown = "'--" + std::string(row.name) + "'";
        if (!row.takes_value) {
            if (inline_value) return UsageError{"option " + shown + " takes no value"};
            return row.apply({}, parsed);
        }
        if (inline_value) return row.apply(*inline_value, parsed);
        if (i_ + 1 < args_.size()) return row.apply(args_[++i_], parsed);
        return UsageError{"option " + shown + " needs a value"};
    }

    Problem short_options(std::string_view cluster, Parsed& parsed) {
        for (std::size_t k = 0; k < cluster.size(); ++k) {
            const char letter = cluster[k];
            const OptionRow* row = find_short(letter);
            if (row == nullptr) {
                return UsageError{"unrecognised option '-" + std::string(1, letter) + "'"};
            }
            if (!row->takes_value) {
                if (auto error = row->apply({}, parsed)) return error;
                continue;
            }
            // A value follows: the rest of this argument, or the next one.
            if (k + 1 < cluster.size()) return row->apply(cluster.substr(k + 1), parsed);
            if (i_ + 1 < args_.size()) return row->apply(args_[++i_], parsed);
            return UsageError{"option '-" + std::string(1, letter) + "' needs a value"};
        }
        return {};
    }

    const std::vector<std::string_view>& args_;
    std::size_t i_ = 0;
};

Problem standard_input_once(const Options& o) {
    std::size_t stdin_count = 0;
    for (const auto& input : o.inputs) stdin_count += input == standard_stream ? 1 : 0;
    if (stdin_count > 1) return UsageError{"standard input ('-') can be read only once"};
    return {};
}

// --info converts nothing: what only a conversion uses has no place beside
// it. Without a FILE it reads standard input.
Problem check_info(Parsed& parsed) {
    Options& o = parsed.options;
    if (o.output_file || o.output_directory) {
        return UsageError{"--info converts nothing: it takes no -o or -d"};
    }
    if (parsed.target || parsed.suffix_given || o.preserve || o.keep_toggles || o.keep.comments ||
        o.keep.headers) {
        return UsageError{
            "--info converts nothing: it takes no --to, --suffix, --preserve, --keep-toggles, "
            "--comments or --headers"};
    }
    if (o.inputs.empty()) o.inputs.emplace_back(standard_stream);
    return standard_input_once(o);
}

// The conversions by their names after --to, in the order the messages
// list them.
constexpr std::pair<std::string_view, Target> target_names[] = {
    {"wordstar", Target::wordstar}, {"ventura", Target::ventura}, {"text", Target::text},
    {"markdown", Target::markdown}, {"html", Target::html},       {"docx", Target::docx},
    {"odt", Target::odt},           {"rtf", Target::rtf},         {"printed", Target::printed},
    {"pdf", Target::pdf},
};

// "wordstar, ventura, ... or rtf"
std::string target_names_listed() {
    std::string listed;
    const std::size_t count = std::size(target_names);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) listed += i + 1 == count ? " or " : ", ";
        listed += target_names[i].first;
    }
    return listed;
}

// The target --to names, and the options that go with some targets only.
Problem check_target(Parsed& parsed) {
    Options& o = parsed.options;
    if (!parsed.target) {
        return UsageError{"no conversion given: use --to " + target_names_listed()};
    }
    const auto named =
        std::find_if(std::begin(target_names), std::end(target_names),
                     [&](const auto& entry) { return entry.first == *parsed.target; });
    if (named == std::end(target_names)) {
        return UsageError{"unknown conversion '" + *parsed.target + "' (choose " +
                          target_names_listed() + ")"};
    }
    o.target = named->second;
    // The printed pages show what WordStar prints: no comments, and the
    // headers and footers in their margins.
    const bool printed = o.target == Target::printed || o.target == Target::pdf;
    if (o.keep.comments && (!is_modern(o.target) || printed)) {
        return UsageError{"--comments goes with --to text, markdown, html, docx, odt or rtf"};
    }
    // RTF sets headers and footers on its pages, where they belong.
    if (o.keep.headers && (!is_modern(o.target) || o.target == Target::rtf || printed)) {
        return UsageError{"--headers goes with --to text, markdown, html, docx or odt"};
    }
    // The two old conversions copy the bytes above 127 as they are.
    if (parsed.code_page_given && !is_modern(o.target)) {
        return UsageError{
            "--codepage goes with --to text, markdown, html, docx, odt, rtf, printed or pdf, or "
            "--info"};
    }
    if (parsed.language_given && o.target != Target::html) {
        return UsageError{"--lang goes with --to html only"};
    }
    if (parsed.paper_given && o.target != Target::pdf) {
        return UsageError{"--paper goes with --to pdf only"};
    }
    return {};
}

// The inputs, where their outputs go, and how the inputs are read.
Problem check_files(Options& o, const Parsed& parsed) {
    if (o.inputs.empty()) return UsageError{"no input files"};
    if (o.output_file && o.output_directory) return UsageError{"-o and -d exclude each other"};
    if (!o.output_file && !o.output_directory) {
        return UsageError{"no output given: use -o FILE for one input or -d DIR"};
    }
    if (o.output_file && o.inputs.size() > 1) {
        return UsageError{"-o takes one input file; use -d DIR for several"};
    }
    if (o.output_file && parsed.suffix_given) return UsageError{"--suffix goes with -d only"};
    if (o.output_file && o.keep_extension) return UsageError{"--keep-extension goes with -d only"};
    if (o.recursive && !o.output_directory) return UsageError{"-r goes with -d only"};
    if (!o.recursive && !o.selection.empty()) {
        return UsageError{"--include and --exclude go with -r only"};
    }
    if (o.lone_lf_ends_line && o.target != Target::wordstar) {
        return UsageError{"--lf goes with --to wordstar only"};
    }
    return {};
}

Problem check(Parsed& parsed) {
    Options& o = parsed.options;
    if (o.info) return check_info(parsed);
    if (auto problem = check_target(parsed)) return problem;
    if (o.inputs.empty() && !o.output_file && !o.output_directory) {
        o.filter = true;
        o.inputs.emplace_back(standard_stream);
        o.output_file = std::string(standard_stream);
    }
    if (auto problem = check_files(o, parsed)) return problem;
    if (auto problem = standard_input_once(o)) return problem;
    const bool reads_stdin =
        std::find(o.inputs.begin(), o.inputs.end(), standard_stream) != o.inputs.end();
    if (reads_stdin && o.output_directory) {
        return UsageError{"standard input ('-') has no name to make an output name from: use -o"};
    }
    if (!parsed.suffix_given) o.suffix = std::string(default_suffix(o.target));
    // An output that is there is never replaced with -n, whatever -u says.
    o.replacing = parsed.no_clobber ? Replacing::never
                  : parsed.update   ? Replacing::when_older
                                    : Replacing::always;
    return {};
}

// --help after the usage lines, in three parts: what the conversions do and
// the options that shape them; the files and how they are named; and the
// notes, examples and exit status.
constexpr std::string_view help_conversions =
    R"(Convert DOS texts to WordStar documents, or WordStar documents to Ventura
Publisher tagged text, writing exactly the files that korvane writes; or
read WordStar documents of any version (3 to 7) and plain text into plain
text, Markdown, HTML, DOCX, ODT or RTF, or onto the pages WordStar prints
(as text or PDF); or tell what each file is. With no FILE and no -o
or -d, read standard input and write standard output.

  --to wordstar        DOS text to WordStar: line ends inside a paragraph
                       become soft returns
  --to ventura         WordStar document to Ventura tagged text
  --to text            the document's text in UTF-8: wrapped lines joined
                       into paragraphs, hard line ends, tabs and leading
                       spaces kept, page breaks as form feeds, footnotes
                       and endnotes at the end; print controls dropped
  --to markdown        the same as Markdown: bold, italics (and underline),
                       strikeout, superscript and subscript marked,
                       footnotes as [^n], page breaks as ---
  --to html            the same as one HTML page, footnotes linked both ways
  --to docx            the same as a word-processor document (Word 2007
                       and later, LibreOffice): the print controls as
                       character styles, footnotes and endnotes as real
                       ones, page breaks kept, columns in a fixed-pitch font
  --to odt             the same as an OpenDocument text (LibreOffice)
  --to rtf             the same as an RTF document for word processors, on
                       the pages the dot commands set up (paper, margins,
                       headers and footers with page numbers, page breaks),
                       with its styles, footnotes and endnotes
  --to printed         the pages as WordStar prints them, as UTF-8 text:
                       each page as long as .pl sets it (66 lines), the
                       page offset as blanks, headers and footers with
                       their page numbers in the margins, page breaks
                       where WordStar makes them, footnotes at the foot of
                       their page, endnotes at the end, a form feed
                       between two pages; print controls dropped
  --to pdf             the same pages as a PDF document, 10 characters and
                       6 lines to the inch, the print controls drawn
      --paper=letter|a4
                       with pdf: the paper (default letter, WordStar's 11
                       inches)
      --comments       with text, markdown, html, docx, odt or rtf: keep
                       comment lines (.. and .ig) and comment and annotation
                       notes, marked [Comment: ...] (in docx and odt as
                       comments, in rtf as annotations); left out otherwise
      --headers        with text, markdown, html, docx or odt: keep the
                       text of header and footer lines (.he, .h1-.h5, .fo,
                       .f1-.f5), each a paragraph where it is set, without
                       the page number mark #; left out otherwise
      --lang=TAG       with html: the language of the page (default en), a
                       language tag such as de or en-GB
      --codepage=CP    with text, markdown, html, docx, odt, rtf, printed, pdf
                       or --info:
                       read the 8-bit characters (1B x 1C, WordStar 5-7
                       bytes above 127, plain text that is not UTF-8) in
                       DOS code page CP: 437 (default), 737, 775, 850,
                       852, 855, 857, 858, 860, 861, 862, 863, 865, 866
                       or 869 (or CP850 ...)
)";

constexpr std::string_view help_files =
    R"(  -o, --output=FILE    write the converted FILE here ('-': standard output)
  -d, --directory=DIR  write each converted FILE to DIR (made, with its
                       parents, when missing), named after FILE without its
                       last extension, plus the suffix
  -r, --recursive      with -d: convert the files in each directory FILE and
                       its subdirectories, mirrored under DIR (hidden files,
                       symbolic links and DIR itself in them are left out)
      --include=GLOB   with -r: convert only the files of the trees whose
                       names match GLOB (a shell pattern, any case); may be
                       given again, a file matching any of them is taken
      --exclude=GLOB   with -r: leave out the files of the trees whose names
                       match GLOB, even when an --include matches them; may
                       be given again
      --suffix=SUF     the suffix for -d (default .ws for wordstar, .txt
                       for ventura and text, .md for markdown, .html for
                       html, .docx for docx, .odt for odt, .rtf for rtf,
                       .prn for printed, .pdf for pdf)
      --keep-extension
                       name each output after the whole name of its FILE,
                       plus the suffix (LETTER.DOC gives LETTER.DOC.md)
  -n, --no-clobber     leave an output that is already there as it is
                       (the FILE counts as skipped)
  -u, --update         convert a FILE only when it was modified after its
                       output, or the output is missing (as cp -u)
      --preserve       give each output the modification time, mode and
                       (where allowed) owner and group of its FILE
      --lf             with --to wordstar: a line feed with no carriage
                       return before it ends a line (Unix text)
  -j, --jobs=N         convert N files at a time (default: one per core);
                       the outputs do not depend on N
      --keep-toggles   carry the bold, underline, italics, strikeout and
                       quote states of a Ventura conversion on to the next
                       FILE, in the order given, as korvane does within one
                       run; this converts one file at a time (as -j 1)
      --info           convert nothing: print what each FILE is as one JSON
                       object a line (file, format, version, bytes, words,
                       paragraphs, notes, comments, damaged_blocks and
                       warnings), in the order given; with -r for the files
                       of each directory FILE; no FILE: standard input
  -q, --quiet          show no progress bar, no warnings and no summary
  -h, --help           show this help and exit
      --version        show the version and exit

)";

constexpr std::string_view help_notes =
    R"(Text, markdown, html, docx and odt leave out dot-command lines (margins,
page numbers, headers and footers unless --headers ...) and every other
printer command; text, markdown and html write UTF-8 with LF line ends,
without the end-of-text byte and the record filler. Rtf reads the page's
dot commands and writes 7-bit ASCII; printed and pdf lay the lines out as
the document stores them, on the pages its dot commands set up. A damaged
WordStar 5-7 block is skipped with a warning and the text around it kept.

  korvane-convert --to text -o letter.txt LETTER.WS
  korvane-convert --to markdown -d notes/ archive/*.WS
  korvane-convert --to html --comments -o draft.html DRAFT.WS
  korvane-convert --to docx -d word/ archive/*.WS
  korvane-convert --to odt -o letter.odt LETTER.WS
  korvane-convert --to rtf -d rtf/ chapters/*.WS
  korvane-convert --to printed -o report.prn REPORT.WS
  korvane-convert --to pdf --paper=a4 -d pdf/ chapters/*.WS
  korvane-convert --to text --codepage=850 -o brief.txt BRIEF.WS
  korvane-convert --to ventura < REPORT.WS > report.txt
  korvane-convert --info -r archive/ | jq -r 'select(.format=="binary") | .file'
  korvane-convert --to markdown -r -u -d md/ --include='*.WS' --include='*.DOC' archive/

The last converts the WordStar files of a whole archive into md/archive/,
and run again converts only the files changed since. The outputs of two
FILEs that would have one name (CHAPTER1.DOC and its backup CHAPTER1.BAK)
are named after the whole names instead (CHAPTER1.DOC.md, CHAPTER1.BAK.md),
with a warning; files that would share a name even so are not converted.

Long options may be shortened to any prefix no other option shares.
A FILE of '-' is standard input (with -o only); standard input that is a
terminal is never waited on. Outputs appear under their names only when
complete; an output that would replace one of the inputs is refused.
Input that does not look like what the conversion expects (a byte-order
mark, binary data, Unix line ends) is converted as it is, with a warning.
A run of more than one FILE, or of a directory, ends with a summary line:
"korvane-convert: 1,204 converted, 2 failed, 3 skipped".

Exit status: 0 when every FILE was converted or skipped (with --info: read),
1 when any failed (the others are still converted), 2 when the command line
is wrong.
)";

}  // namespace

std::variant<std::size_t, UsageError> match_long_option(std::string_view name,
                                                        std::span<const std::string_view> names) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
        if (!name.empty() && names[i].starts_with(name)) candidates.push_back(i);
    }
    if (candidates.size() == 1) return candidates.front();
    if (candidates.empty()) return UsageError{"unrecognised option '--" + std::string(name) + "'"};
    std::string message = "option '--" + std::string(name) + "' is ambiguous; possibilities:";
    for (const std::size_t i : candidates) message += " '--" + std::string(names[i]) + "'";
    return UsageError{message};
}

Command parse_command_line(const std::vector<std::string_view>& arguments) {
    Parsed parsed;
    auto error = Parser(arguments).run(parsed);
    // Help and version answer even a command line that is otherwise wrong,
    // as long as they were reached.
    if (parsed.help) return ShowHelp{};
    if (parsed.version) return ShowVersion{};
    if (error) return *error;
    if (auto problem = check(parsed)) return *problem;
    return parsed.options;
}

std::string_view default_suffix(Target target) {
    switch (target) {
    case Target::wordstar: return ".ws";
    case Target::markdown: return ".md";
    case Target::html: return ".html";
    case Target::docx: return ".docx";
    case Target::odt: return ".odt";
    case Target::rtf: return ".rtf";
    case Target::printed: return ".prn";
    case Target::pdf: return ".pdf";
    case Target::ventura:
    case Target::text: break;
    }
    return ".txt";
}

std::string usage_text() {
    return R"(Usage: korvane-convert --to TARGET -o OUTPUT FILE
  or:  korvane-convert --to TARGET -d DIR [-r] [OPTION]... FILE...
  or:  korvane-convert --to TARGET [OPTION]... < FILE > OUTPUT
  or:  korvane-convert --info [-r] [FILE...]
)";
}

std::string help_text() {
    std::string text = usage_text();
    for (const std::string_view part : {help_conversions, help_files, help_notes}) text += part;
    return text;
}

std::string version_text() {
    return korvane::version_text("korvane-convert");
}

}  // namespace korvane::batch
