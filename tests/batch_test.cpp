// The batch tool's parts: the command line, output naming, the look at the
// file system before writing, the pending output, and runs of real
// conversions over host files in a scratch directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "batch/convert_file.h"
#include "batch/descriptor_io.h"
#include "batch/options.h"
#include "batch/pending_output.h"
#include "batch/plan.h"
#include "batch/progress.h"
#include "batch/run_jobs.h"
#include "platform/host/terminal_caps.h"
#include "tests/support/modern_rig.h"

namespace korvane::batch {
namespace {

namespace fs = std::filesystem;

// ---- the command line ----

Command parse(std::initializer_list<std::string_view> words) {
    return parse_command_line(std::vector<std::string_view>(words));
}

TEST(BatchCommandLine, ValidLinesGiveTheirOptions) {
    {
        const auto options = std::get<Options>(parse({"--to", "wordstar", "-o", "out.ws", "in"}));
        EXPECT_EQ(options.target, Target::wordstar);
        EXPECT_EQ(options.output_file, "out.ws");
        EXPECT_FALSE(options.output_directory);
        EXPECT_EQ(options.inputs, std::vector<std::string>{"in"});
        EXPECT_EQ(options.jobs, 0u);
        EXPECT_FALSE(options.keep_toggles);
        EXPECT_FALSE(options.quiet);
    }
    {
        const auto options = std::get<Options>(
            parse({"--to=ventura", "-qj3", "--directory=d", "--keep-toggles", "a", "b"}));
        EXPECT_TRUE(options.quiet);
        EXPECT_EQ(options.jobs, 3u);
        EXPECT_EQ(options.output_directory, "d");
        EXPECT_TRUE(options.keep_toggles);
    }
    {
        const auto options =
            std::get<Options>(parse({"-d", "out", "--to", "ventura", "-j", "8", "x", "y"}));
        EXPECT_EQ(options.target, Target::ventura);
        EXPECT_EQ(options.output_directory, "out");
        EXPECT_EQ(options.suffix, ".txt");
        EXPECT_EQ(options.jobs, 8u);
        EXPECT_EQ(options.inputs, (std::vector<std::string>{"x", "y"}));
    }
    {
        const auto options = std::get<Options>(
            parse({"--to", "wordstar", "-dout", "--suffix", ".doc", "-j2", "--", "-q", "--x"}));
        EXPECT_EQ(options.suffix, ".doc");
        EXPECT_EQ(options.jobs, 2u);
        EXPECT_FALSE(options.quiet);
        EXPECT_EQ(options.inputs, (std::vector<std::string>{"-q", "--x"}));
    }
    {
        const auto options =
            std::get<Options>(parse({"--to", "wordstar", "-o", "-", "-", "--quiet"}));
        EXPECT_EQ(options.output_file, "-");
        EXPECT_EQ(options.inputs, std::vector<std::string>{"-"});
        EXPECT_TRUE(options.quiet);
        EXPECT_EQ(options.suffix, ".ws");
    }
    {
        const auto options =
            std::get<Options>(parse({"--to", "rtf", "--comments", "-d", "w", "a"}));
        EXPECT_EQ(options.target, Target::rtf);
        EXPECT_TRUE(is_modern(options.target));
        EXPECT_TRUE(options.keep.comments);
        EXPECT_EQ(options.suffix, ".rtf");
    }
    // The printed pages: text pages in .prn, PDF on letter paper unless
    // --paper says otherwise.
    const struct {
        std::vector<std::string_view> words;
        Target target;
        std::string_view suffix;
        Paper paper;
    } printed[] = {
        {{"--to", "printed", "-d", "p", "a"}, Target::printed, ".prn", Paper::letter},
        {{"--to", "pdf", "-d", "p", "a"}, Target::pdf, ".pdf", Paper::letter},
        {{"--to", "pdf", "--paper=a4", "-d", "p", "a"}, Target::pdf, ".pdf", Paper::a4},
        {{"--to", "pdf", "--pap", "letter", "-d", "p", "a"}, Target::pdf, ".pdf", Paper::letter},
    };
    for (const auto& c : printed) {
        SCOPED_TRACE(c.words[1]);
        const auto options = std::get<Options>(parse_command_line(c.words));
        EXPECT_EQ(options.target, c.target);
        EXPECT_TRUE(is_modern(options.target));
        EXPECT_EQ(options.suffix, c.suffix);
        EXPECT_EQ(options.paper, c.paper);
    }
}

// --codepage takes a code page's number, or the name the system's
// converter gives it; 437 unless given.
TEST(BatchCommandLine, CodePageIsANumberOrItsConverterName) {
    const struct {
        std::vector<std::string_view> words;
        int code_page;
    } cases[] = {
        {{"--to", "text", "-o", "x", "in"}, 437},
        {{"--to", "text", "--codepage=850", "-o", "x", "in"}, 850},
        {{"--to", "markdown", "--codepage", "CP852", "-o", "x", "in"}, 852},
        {{"--to", "html", "--code=ibm866", "-o", "x", "in"}, 866},
        {{"--info", "--codepage=865", "in"}, 865},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_page);
        const Command command = parse_command_line(c.words);
        ASSERT_TRUE(std::holds_alternative<Options>(command));
        EXPECT_EQ(std::get<Options>(command).code_page, c.code_page);
    }
}

TEST(BatchCommandLine, WrongLinesAreUsageErrors) {
    const struct {
        std::vector<std::string_view> words;
        const char* says;
    } cases[] = {
        {{}, "no conversion given"},
        {{"-o", "x", "in"}, "no conversion given"},
        {{"--to", "wordperfect", "-o", "x", "in"}, "unknown conversion 'wordperfect'"},
        {{"--to", "ventura", "-o", "x"}, "no input files"},
        {{"--to", "ventura", "in"}, "no output given"},
        {{"--to", "ventura", "-o", "x", "-d", "d", "in"}, "exclude each other"},
        {{"--to", "ventura", "-o", "x", "a", "b"}, "-o takes one input file"},
        {{"--to", "ventura", "-o", "x", "--suffix", ".v", "a"}, "--suffix goes with -d only"},
        {{"--to", "ventura", "-d", "d", "--suffix", "a/b", "a"}, "holds a '/'"},
        {{"--to", "ventura", "-d", "d", "-"}, "standard input ('-') has no name"},
        {{"--to", "ventura", "-o", "-", "-", "-"}, "-o takes one input file"},
        {{"--to", "ventura", "-d", "d", "-j", "0", "a"}, "invalid number of jobs '0'"},
        {{"--to", "ventura", "-d", "d", "-j", "2x", "a"}, "invalid number of jobs '2x'"},
        {{"--to", "ventura", "-d", "d", "-j"}, "option '-j' needs a value"},
        {{"--to", "ventura", "-d", "d", "--jobs"}, "option '--jobs' needs a value"},
        {{"--to", "ventura", "-d", "d", "-x", "a"}, "unrecognised option '-x'"},
        {{"--to", "ventura", "-d", "d", "--fast", "a"}, "unrecognised option '--fast'"},
        {{"--to", "ventura", "-d", "d", "--quiet=yes", "a"}, "takes no value"},
        {{"--to", "ventura", "-o", "", "a"}, "output file name is empty"},
        {{"--to", "ventura", "--qui=yes", "-d", "d", "a"}, "option '--quiet' takes no value"},
        {{"--to", "ventura", "-r", "-o", "x", "a"}, "-r goes with -d only"},
        {{"--to", "ventura", "--lf", "-d", "d", "a"}, "--lf goes with --to wordstar only"},
        // Of several faults the first told is the target's, then the files',
        // then --lf's.
        {{"--to", "text", "--lf", "-o", "x", "a", "b"}, "-o takes one input file"},
        {{"--to", "text", "--lang=de"}, "--lang goes with --to html only"},
        {{"--to", "wordstar", "--comments", "--lang=de", "-o", "x", "a", "b"},
         "--comments goes with"},
        {{"--to", "ventura", "--pre=yes", "-d", "d", "a"}, "option '--preserve' takes no value"},
        {{"--to", "ventura", "-d", "d", "--dir"}, "option '--directory' needs a value"},
        {{"--to", "ventura", "--headers", "-o", "x", "a"},
         "--headers goes with --to text, markdown, html, docx or odt"},
        {{"--to", "wordstar", "--headers", "-o", "x", "a"},
         "--headers goes with --to text, markdown, html, docx or odt"},
        {{"--to", "rtf", "--headers", "-o", "x", "a"},
         "--headers goes with --to text, markdown, html, docx or odt"},
        {{"--to", "rtf", "--lang=de", "-o", "x", "a"}, "--lang goes with --to html only"},
        {{"--to", "text", "--lang=de", "-d", "d", "a"}, "--lang goes with --to html only"},
        {{"--to", "wordstar", "--codepage=850", "-o", "x", "a"},
         "--codepage goes with --to text, markdown, html, docx, odt, rtf, printed or pdf, or "
         "--info"},
        {{"--to", "ventura", "--codepage", "437", "-o", "x", "a"},
         "--codepage goes with --to text, markdown, html, docx, odt, rtf, printed or pdf, or "
         "--info"},
        {{"--to", "text", "--codepage=999", "-o", "x", "a"},
         "unknown code page '999' (choose 437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, "
         "863, 865, 866, 869)"},
        {{"--to", "text", "--codepage=1252", "-o", "x", "a"}, "unknown code page '1252'"},
        {{"--to", "text", "--codepage=latin1", "-o", "x", "a"}, "unknown code page 'latin1'"},
        {{"--to", "text", "--codepage=850x", "-o", "x", "a"}, "unknown code page '850x'"},
        {{"--to", "text", "--codepage=cp", "-o", "x", "a"}, "unknown code page 'cp'"},
        {{"--to", "text", "--codepage=", "-o", "x", "a"}, "unknown code page"},
        {{"--info", "--codepage=-850", "a"}, "unknown code page '-850'"},
        {{"--to", "text", "-o", "x", "a", "--codepage"}, "option '--codepage' needs a value"},
        {{"--to", "html", "--l=de", "-d", "d", "a"}, "option '--l' is ambiguous"},
        {{"--to", "printed", "--paper=a4", "-o", "x", "a"}, "--paper goes with --to pdf only"},
        {{"--to", "pdf", "--paper=legal", "-o", "x", "a"},
         "unknown paper 'legal' (choose letter or a4)"},
        {{"--to", "printed", "--comments", "-o", "x", "a"}, "--comments goes with"},
        {{"--to", "pdf", "--headers", "-o", "x", "a"}, "--headers goes with"},
    };
    for (const auto& c : cases) {
        const Command command = parse_command_line(c.words);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr) << c.says;
        EXPECT_NE(error->message.find(c.says), std::string::npos)
            << "got: " << error->message << "; wanted: " << c.says;
    }
}

// --info converts nothing: no output, no conversion's options; without a
// FILE it reads standard input.
TEST(BatchCommandLine, InfoTakesNoOutputAndReadsStandardInputWithoutAFile) {
    const struct {
        std::vector<std::string_view> words;
        std::vector<std::string> inputs;
    } valid[] = {
        {{"--info", "a", "b"}, {"a", "b"}},
        {{"--info", "-r", "-j", "4", "--lf", "-q", "tree"}, {"tree"}},
        {{"--inf", "-"}, {"-"}},
        {{"--info"}, {"-"}},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.words.size());
        const Command command = parse_command_line(c.words);
        const auto* options = std::get_if<Options>(&command);
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(options->info);
        EXPECT_EQ(options->inputs, c.inputs);
    }
    const std::string no_output = "--info converts nothing: it takes no -o or -d";
    const std::string no_conversion =
        "--info converts nothing: it takes no --to, --suffix, --preserve, --keep-toggles, "
        "--comments or --headers";
    const struct {
        std::vector<std::string_view> words;
        std::string says;
    } wrong[] = {
        {{"--info", "-o", "x", "a"}, no_output},
        {{"--info", "-d", "d", "a"}, no_output},
        {{"--info", "--to", "text", "a"}, no_conversion},
        {{"--info", "--suffix", ".x", "a"}, no_conversion},
        {{"--info", "--preserve", "a"}, no_conversion},
        {{"--info", "--keep-toggles", "a"}, no_conversion},
        {{"--info", "--comments", "a"}, no_conversion},
        {{"--info", "--headers", "a"}, no_conversion},
        {{"--info", "-", "-"}, "standard input ('-') can be read only once"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.says);
        const Command command = parse_command_line(c.words);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, c.says);
    }
}

// The page's language goes into an attribute: only a language tag's letters,
// digits and hyphens get there.
TEST(BatchCommandLine, TheHtmlPagesLanguageIsALanguageTag) {
    EXPECT_EQ(std::get<Options>(parse({"--to", "html", "-o", "x", "in"})).language, "en");
    for (const std::string_view tag :
         {"de", "en-GB", "sr-Latn-RS", "de-CH-1996", "x-klingon", "i-enochian", "ZH-hant"}) {
        SCOPED_TRACE(tag);
        const std::string option = "--lang=" + std::string(tag);
        const Command command = parse_command_line({"--to", "html", option, "-o", "x", "in"});
        ASSERT_TRUE(std::holds_alternative<Options>(command));
        EXPECT_EQ(std::get<Options>(command).language, tag);
    }
    for (const std::string_view tag :
         {"", "en_GB", "-en", "en-", "en--GB", "en GB", "e\"n", "en\"><script>", "1en", "abcdefghi",
          "en-abcdefghi", "\xC3\xA9", "en-G\xC3\xB6"}) {
        SCOPED_TRACE(tag);
        const std::string option = "--lang=" + std::string(tag);
        const Command command = parse_command_line({"--to", "html", option, "-o", "x", "in"});
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message.find("invalid language tag"), std::string::npos) << error->message;
    }
}

TEST(BatchCommandLine, HelpAndVersionWinOverTheRest) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--to", "nonsense", "-h"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse({"a", "b", "--version"})));
}

TEST(BatchCommandLine, TheOptionsOfArchiveRuns) {
    const struct {
        std::vector<std::string_view> words;
        Replacing replacing;
        bool keep_extension;
        Selection selection;
    } cases[] = {
        {{"--to", "markdown", "-d", "md", "a"}, Replacing::always, false, {}},
        {{"--to", "markdown", "-d", "md", "-n", "a"}, Replacing::never, false, {}},
        {{"--to", "markdown", "-d", "md", "--no-clobber", "a"}, Replacing::never, false, {}},
        {{"--to", "markdown", "-d", "md", "-u", "a"}, Replacing::when_older, false, {}},
        {{"--to", "markdown", "-d", "md", "--upd", "a"}, Replacing::when_older, false, {}},
        // -n wins: an output there is never replaced.
        {{"--to", "markdown", "-d", "md", "-un", "a"}, Replacing::never, false, {}},
        {{"--to", "markdown", "-ud", "md", "--keep-e", "a"}, Replacing::when_older, true, {}},
        {{"--to", "markdown", "-rd", "md", "--include=*.WS", "--include", "*.DOC",
          "--exclude=*.BAK", "--exc", "OLD*", "a"},
         Replacing::always,
         false,
         {{"*.WS", "*.DOC"}, {"*.BAK", "OLD*"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Command command = parse_command_line(c.words);
        ASSERT_TRUE(std::holds_alternative<Options>(command))
            << std::get<UsageError>(command).message;
        const auto& options = std::get<Options>(command);
        EXPECT_EQ(options.replacing, c.replacing);
        EXPECT_EQ(options.keep_extension, c.keep_extension);
        EXPECT_EQ(options.selection.include, c.selection.include);
        EXPECT_EQ(options.selection.exclude, c.selection.exclude);
        EXPECT_FALSE(options.filter);
    }
}

TEST(BatchCommandLine, NoFileAndNoOutputIsAFilter) {
    for (const auto& words :
         std::vector<std::vector<std::string_view>>{{"--to", "ventura"},
                                                    {"-q", "--to=text", "--comments"},
                                                    {"--to", "wordstar", "--lf"}}) {
        SCOPED_TRACE(testing::PrintToString(words));
        const Command command = parse_command_line(words);
        ASSERT_TRUE(std::holds_alternative<Options>(command))
            << std::get<UsageError>(command).message;
        const auto& options = std::get<Options>(command);
        EXPECT_TRUE(options.filter);
        EXPECT_EQ(options.inputs, std::vector<std::string>{"-"});
        EXPECT_EQ(options.output_file, "-");
    }
    // A FILE, -o or -d: no filter, as before.
    EXPECT_FALSE(std::get<Options>(parse({"--to", "ventura", "-o", "-", "-"})).filter);
}

TEST(BatchCommandLine, WrongArchiveOptionsAreUsageErrors) {
    const struct {
        std::vector<std::string_view> words;
        const char* says;
    } cases[] = {
        {{"--to", "ventura", "-d", "d", "--include=*.WS", "a"},
         "--include and --exclude go with -r only"},
        {{"--to", "ventura", "-d", "d", "--exclude", "*.BAK", "a"},
         "--include and --exclude go with -r only"},
        {{"--to", "ventura", "-rd", "d", "--include=", "a"},
         "the pattern '' of --include is empty"},
        {{"--to", "ventura", "-rd", "d", "--exclude=old/*.WS", "a"},
         "the pattern 'old/*.WS' of --exclude holds a '/'"},
        {{"--to", "ventura", "-o", "x", "--keep-extension", "a"},
         "--keep-extension goes with -d only"},
        {{"--to", "ventura", "--keep-extension"}, "--keep-extension goes with -d only"},
        {{"--to", "ventura", "-r"}, "-r goes with -d only"},
        {{"--to", "ventura", "-o", "x"}, "no input files"},
        {{"--to", "ventura", "-d", "x"}, "no input files"},
        {{"--to", "ventura", "--keep", "-d", "x", "a"}, "option '--keep' is ambiguous"},
        {{"--to", "ventura", "-n", "--update=yes", "-d", "x", "a"}, "takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Command command = parse_command_line(c.words);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message.find(c.says), std::string::npos) << "got: " << error->message;
    }
}

// ---- selection ----

TEST(BatchSelection, SomeIncludeOrNoneAndNoExcludeWithoutRegardToCase) {
    const Selection none;
    const Selection documents{{"*.WS", "*.DOC"}, {}};
    const Selection no_backups{{}, {"*.BAK", "*~"}};
    const Selection both{{"CHAP*", "*.DOC"}, {"*.BAK", "CHAP?9.*"}};
    const Selection classes{{"[a-c]*.txt", "?.WS"}, {}};
    const struct {
        const Selection& selection;
        const char* name;
        bool taken;
    } cases[] = {
        {none, "ANYTHING.BAK", true},        {documents, "LETTER.WS", true},
        {documents, "letter.ws", true},  // DOS names: any case
        {documents, "Report.Doc", true},     {documents, "LETTER.BAK", false},
        {documents, "LETTER.WS.BAK", false}, {documents, "WS", false},
        {no_backups, "LETTER.WS", true},     {no_backups, "letter.bak", false},
        {no_backups, "notes.txt~", false},   {both, "CHAPTER1.TXT", true},
        {both, "chapter1.bak", false},  // an exclude wins over an include
        {both, "CHAPT9.DOC", false},         {both, "INDEX.DOC", true},
        {both, "INDEX.TXT", false},          {classes, "Bravo.TXT", true},
        {classes, "delta.txt", false},       {classes, "A.ws", true},
        {classes, "AB.WS", false},           {classes, "*.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selected(c.selection, c.name), c.taken);
    }
}

TEST(BatchCommandLine, LongOptionsMayBeShortenedToAPrefixNoOtherShares) {
    const auto options = std::get<Options>(parse(
        {"--t=wordstar", "--out=x.ws", "--j", "2", "--pre", "--lf", "--qu", "--keep-t", "in.txt"}));
    EXPECT_EQ(options.target, Target::wordstar);
    EXPECT_EQ(options.output_file, "x.ws");
    EXPECT_EQ(options.jobs, 2u);
    EXPECT_TRUE(options.preserve);
    EXPECT_TRUE(options.lone_lf_ends_line);
    EXPECT_TRUE(options.quiet);
    EXPECT_TRUE(options.keep_toggles);
    // "--l" is --lf's and --lang's: "--la" is --lang's alone.
    EXPECT_EQ(std::get<Options>(parse({"--to", "html", "--la", "de", "-o", "x", "in"})).language,
              "de");
    const auto tree =
        std::get<Options>(parse({"--to", "ventura", "--dir=out", "--rec", "--s", ".v", "a"}));
    EXPECT_EQ(tree.output_directory, "out");
    EXPECT_EQ(tree.suffix, ".v");
    EXPECT_TRUE(tree.recursive);
    EXPECT_TRUE(std::get<Options>(parse({"--to", "ventura", "-rd", "out", "a"})).recursive);
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse({"--vers"})));
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--hel"})));
    // "--he" begins both --headers and --help.
    const Command he = parse({"--he"});
    const auto* ambiguous = std::get_if<UsageError>(&he);
    ASSERT_NE(ambiguous, nullptr);
    EXPECT_NE(ambiguous->message.find("'--he' is ambiguous"), std::string::npos);
    EXPECT_TRUE(std::get<Options>(parse({"--to", "html", "--hea", "-o", "x", "a"})).keep.headers);
}

TEST(BatchCommandLine, CommentsAndHeadersAreKeptOnlyWhenAskedFor) {
    const auto plain = std::get<Options>(parse({"--to", "text", "-o", "x", "a"}));
    EXPECT_FALSE(plain.keep.comments);
    EXPECT_FALSE(plain.keep.headers);
    const auto both =
        std::get<Options>(parse({"--to", "markdown", "--headers", "--comments", "-o", "x", "a"}));
    EXPECT_TRUE(both.keep.comments);
    EXPECT_TRUE(both.keep.headers);
}

TEST(BatchCommandLine, AnAbbreviationMatchesTheExactNameOrOneOnly) {
    const std::vector<std::string_view> names = {"output", "outline", "out", "to"};
    const struct {
        std::string_view given;
        std::variant<std::size_t, std::string> expected;
    } cases[] = {
        {"out", std::size_t{2}},  // exact, though a prefix of two others
        {"outp", std::size_t{0}},
        {"outl", std::size_t{1}},
        {"t", std::size_t{3}},
        {"ou",
         std::string("option '--ou' is ambiguous; possibilities: '--output' '--outline' '--out'")},
        {"output-file", std::string("unrecognised option '--output-file'")},
        {"", std::string("unrecognised option '--'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto match = match_long_option(c.given, names);
        if (const auto* index = std::get_if<std::size_t>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::size_t>(match));
            EXPECT_EQ(std::get<std::size_t>(match), *index);
        } else {
            ASSERT_TRUE(std::holds_alternative<UsageError>(match));
            EXPECT_EQ(std::get<UsageError>(match).message, std::get<std::string>(c.expected));
        }
    }
}

// ---- output names ----

TEST(BatchOutputNames, BaseNameWithoutItsLastExtensionPlusTheSuffix) {
    const struct {
        const char* input;
        const char* directory;
        const char* expected;
    } cases[] = {
        {"letter.txt", "out", "out/letter.ws"},
        {"/archive/1987/REPORT.DOC", "out/", "out/REPORT.ws"},
        {"backup.tar.gz", "d", "d/backup.tar.ws"},
        {"README", "d", "d/README.ws"},
        {".notes", "d", "d/.notes.ws"},
        {"dots.", "d", "d/dots.ws"},
        {"my long document.txt", "/tmp/x y", "/tmp/x y/my long document.ws"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(output_path(c.input, c.directory, ".ws"), c.expected) << c.input;
    }
}

// Named FILEs whose outputs would share a name: each set named after the
// whole names, with one warning; what still shares a name is refused, and
// only that.
TEST(BatchOutputNames, InputsThatWouldShareAnOutputAreNamedAfterTheirWholeNames) {
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        bool keep_extension;
        std::vector<Job> jobs;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no clash",
         {"a/one.txt", "two.txt"},
         false,
         {{"a/one.txt", "out/one.md"}, {"two.txt", "out/two.md"}},
         {}},
        {"a document and its backup",
         {"CHAPTER1.DOC", "CHAPTER1.BAK", "CHAPTER2.DOC"},
         false,
         {{"CHAPTER1.DOC", "out/CHAPTER1.DOC.md"},
          {"CHAPTER1.BAK", "out/CHAPTER1.BAK.md"},
          {"CHAPTER2.DOC", "out/CHAPTER2.md"}},
         {"warning: 'CHAPTER1.DOC' and 'CHAPTER1.BAK' would both be written to "
          "'out/CHAPTER1.md': named 'out/CHAPTER1.DOC.md' and 'out/CHAPTER1.BAK.md' instead"}},
        {"three, and a name with no extension",
         {"x/INVNTORY.DOT", "INVNTORY", "y/INVNTORY.LST"},
         false,
         {{"x/INVNTORY.DOT", "out/INVNTORY.DOT.md"},
          {"INVNTORY", "out/INVNTORY.md"},
          {"y/INVNTORY.LST", "out/INVNTORY.LST.md"}},
         {"warning: 'x/INVNTORY.DOT', 'INVNTORY' and 'y/INVNTORY.LST' would all be written to "
          "'out/INVNTORY.md': named 'out/INVNTORY.DOT.md', 'out/INVNTORY.md' and "
          "'out/INVNTORY.LST.md' instead"}},
        {"the same name in two folders still clashes: those two are refused",
         {"a/one.txt", "b/one.txt", "b/one.doc", "two.txt"},
         false,
         {{"a/one.txt", "out/one.txt.md",
           "a/one.txt: output out/one.txt.md is also the output of b/one.txt"},
          {"b/one.txt", "out/one.txt.md",
           "b/one.txt: output out/one.txt.md is also the output of a/one.txt"},
          {"b/one.doc", "out/one.doc.md"},
          {"two.txt", "out/two.md"}},
         {"warning: 'a/one.txt', 'b/one.txt' and 'b/one.doc' would all be written to "
          "'out/one.md': named 'out/one.txt.md', 'out/one.txt.md' and 'out/one.doc.md' "
          "instead"}},
        {"a renamed output meets another file's",
         {"A.DOC", "A.BAK", "A.DOC.txt"},
         false,
         {{"A.DOC", "out/A.DOC.md", "A.DOC: output out/A.DOC.md is also the output of A.DOC.txt"},
          {"A.BAK", "out/A.BAK.md"},
          {"A.DOC.txt", "out/A.DOC.md",
           "A.DOC.txt: output out/A.DOC.md is also the output of A.DOC"}},
         {"warning: 'A.DOC' and 'A.BAK' would both be written to 'out/A.md': named "
          "'out/A.DOC.md' and 'out/A.BAK.md' instead"}},
        {"--keep-extension names every output so",
         {"CHAPTER1.DOC", "CHAPTER2.DOC", "README"},
         true,
         {{"CHAPTER1.DOC", "out/CHAPTER1.DOC.md"},
          {"CHAPTER2.DOC", "out/CHAPTER2.DOC.md"},
          {"README", "out/README.md"}},
         {}},
        {"--keep-extension: a clash is refused at once",
         {"a/X.DOC", "b/X.DOC"},
         true,
         {{"a/X.DOC", "out/X.DOC.md", "a/X.DOC: output out/X.DOC.md is also the output of b/X.DOC"},
          {"b/X.DOC", "out/X.DOC.md",
           "b/X.DOC: output out/X.DOC.md is also the output of a/X.DOC"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.output_directory = "out";
        options.suffix = ".md";
        options.keep_extension = c.keep_extension;
        options.inputs = c.inputs;
        const Plan plan = plan_jobs(options);
        EXPECT_EQ(plan.jobs, c.jobs);
        EXPECT_EQ(plan.warnings, c.warnings);
        EXPECT_FALSE(plan.walked_a_tree);
    }
}

// ---- host files ----

// The names in `directory`, sorted.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch directory for one test. While it lives, files the test writes
// are limited in size, so that a conversion that runs away fails its test
// (the write meets EFBIG) instead of filling the machine's disk.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "korvane-batch-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        const rlimit limit{std::min<rlim_t>(largest_file, saved_limit_.rlim_max),
                           saved_limit_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~ScratchDirectory() {
        ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        std::signal(SIGXFSZ, saved_handler_);
        fs::remove_all(path_);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const { return names_in(path_); }

private:
    static constexpr rlim_t largest_file = rlim_t{64} << 20;
    fs::path path_;
    rlimit saved_limit_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What every output file holds after its data: 26, then 0 to a whole record.
std::string closed(std::string data) {
    data += '\x1a';
    data.resize((data.size() + record_size - 1) / record_size * record_size, '\0');
    return data;
}

TEST(BatchSurvey, AnOutputThatIsAnInputIsRefusedByIdentity) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "A\r\n");
    write_file(dir / "b.txt", "B\r\n");
    fs::create_symlink(dir / "a.txt", dir / "link");
    fs::create_hard_link(dir / "b.txt", dir / "hard");
    fs::create_directory(dir / "sub");

    const std::vector<Job> jobs = {
        {dir / "a.txt", dir / "a.txt"},  // itself
        {dir / "a.txt", dir / "link"},   // a link to itself
        {dir / "a.txt", dir / "hard"},   // a hard link of the other input
        {dir / "b.txt", dir / "new.ws"}, {dir / "b.txt", dir / "sub"},
    };
    const auto surveys = survey_jobs(jobs);
    // Each names the input whose conversion is refused, then the output.
    EXPECT_EQ(surveys[0].refusal,
              dir / "a.txt" + ": output " + dir / "a.txt" + " is the input file");
    EXPECT_EQ(surveys[1].refusal,
              dir / "a.txt" + ": output " + dir / "link" + " is the input file");
    EXPECT_EQ(surveys[2].refusal,
              dir / "a.txt" + ": output " + dir / "hard" + " is the input file " + dir / "b.txt");
    EXPECT_FALSE(surveys[3].refusal);
    EXPECT_EQ(surveys[3].output_kind, OutputKind::absent);
    EXPECT_EQ(surveys[3].input_size, 3u);
    EXPECT_EQ(surveys[4].output_kind, OutputKind::directory);

    // A refused job writes nothing and leaves the input alone.
    const Tables tables = load_tables();
    EnhancementTable toggles = tables.enhancements;
    const Outcome outcome =
        convert_file(jobs[1], surveys[1], Target::wordstar, tables, toggles, {});
    EXPECT_FALSE(outcome.converted);
    EXPECT_EQ(read_file(dir / "a.txt"), "A\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.txt", "b.txt", "hard", "link", "sub"}));
}

TEST(BatchSurvey, AFolderOfManyOutputsIsReadOnceAndWhatIsThereStillLookedAt) {
    ScratchDirectory dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    std::vector<Job> jobs;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "doc" + std::to_string(i);
        write_file(dir / ("in/" + name + ".txt"), "text\r\n");
        jobs.push_back({dir / ("in/" + name + ".txt"), dir / ("out/" + name + ".ws")});
    }
    write_file(dir / "out/doc7.ws", "an earlier output");
    fs::create_hard_link(dir / "in/doc3.txt", dir / "out/doc30.ws");
    // Outputs in a folder that is not there yet.
    jobs.push_back({dir / "in/doc1.txt", dir / "new/a.ws"});
    for (bool sizes : {false, true}) {
        SCOPED_TRACE(sizes ? "with sizes" : "without sizes");
        const auto surveys = survey_jobs(jobs, sizes);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(jobs[i].output);
            const bool there = i == 7 || i == 30;
            EXPECT_EQ(surveys[i].output_kind, there ? OutputKind::regular : OutputKind::absent);
            EXPECT_EQ(surveys[i].refusal.has_value(), i == 30);
            // An output there calls for every input's identity, and so its size.
            EXPECT_EQ(surveys[i].input_size, 6u);
        }
        EXPECT_EQ(surveys[30].refusal, dir / "in/doc30.txt" + ": output " + dir / "out/doc30.ws" +
                                           " is the input file " + dir / "in/doc3.txt");
    }
    // With no output there and no sizes wanted, no input is looked at.
    jobs.erase(jobs.begin() + 30);
    jobs.erase(jobs.begin() + 7);
    for (const auto& survey : survey_jobs(jobs, false)) EXPECT_EQ(survey.input_size, 0u);
    for (const auto& survey : survey_jobs(jobs, true)) EXPECT_EQ(survey.input_size, 6u);
}

// -n leaves every output there to be replaced as it is; -u those modified
// no earlier than their input, to the nanosecond. What is written into in
// place, and what is refused, is never skipped.
TEST(BatchSurvey, NoClobberAndUpdateSkipTheOutputsTheyLeaveAlone) {
    ScratchDirectory dir;
    const timespec input_time{1'000'000'000, 500};
    const auto set_time = [](const std::string& path, timespec when) {
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    write_file(dir / "in.txt", "A\r\n");
    set_time(dir / "in.txt", input_time);
    const struct {
        const char* output;
        std::function<void(const std::string&)> make;  // nothing: no output
        bool skipped_never;
        bool skipped_when_older;
    } cases[] = {
        {"missing", {}, false, false},
        {"older by a nanosecond",
         [&](const std::string& path) {
             write_file(path, "old");
             set_time(path, {input_time.tv_sec, input_time.tv_nsec - 1});
         },
         true, false},
        {"older by a second, newer in nanoseconds",
         [&](const std::string& path) {
             write_file(path, "old");
             set_time(path, {input_time.tv_sec - 1, 999'999'999});
         },
         true, false},
        {"as old",
         [&](const std::string& path) {
             write_file(path, "same");
             set_time(path, input_time);
         },
         true, true},
        {"newer by a nanosecond",
         [&](const std::string& path) {
             write_file(path, "new");
             set_time(path, {input_time.tv_sec, input_time.tv_nsec + 1});
         },
         true, true},
        {"a link to a newer file",
         [&](const std::string& path) {
             write_file(path + ".target", "new");
             set_time(path + ".target", {input_time.tv_sec + 60, 0});
             fs::create_symlink(path + ".target", path);
             set_time(path, {input_time.tv_sec - 60, 0});  // the link's own time counts not
         },
         true, true},
        {"a link to nothing", [&](const std::string& path) { fs::create_symlink("nowhere", path); },
         true, false},
        {"a link to a device",
         [&](const std::string& path) { fs::create_symlink("/dev/null", path); }, false, false},
        {"the input itself",
         [&](const std::string& path) { fs::create_hard_link(dir / "in.txt", path); }, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = dir / c.output;
        if (c.make) c.make(output);
        const Job job{dir / "in.txt", output};
        for (const bool sizes : {false, true}) {
            EXPECT_FALSE(survey_jobs({job}, sizes, Replacing::always)[0].skipped);
            EXPECT_EQ(survey_jobs({job}, sizes, Replacing::never)[0].skipped, c.skipped_never);
            EXPECT_EQ(survey_jobs({job}, sizes, Replacing::when_older)[0].skipped,
                      c.skipped_when_older);
        }
    }
    const Job itself{dir / "in.txt", dir / "the input itself"};
    EXPECT_TRUE(survey_jobs({itself}, false, Replacing::never)[0].refusal);

    // A skipped job is counted, and its output left as it was.
    const std::vector<Job> jobs = {{dir / "in.txt", dir / "as old"},
                                   {dir / "in.txt", dir / "older by a nanosecond"},
                                   {dir / "in.txt", dir / "missing"}};
    const auto surveys = survey_jobs(jobs, false, Replacing::when_older);
    RunSettings settings;
    settings.workers = 2;
    std::vector<std::string> told;
    const Tally tally = run_jobs(jobs, surveys, settings, load_tables(), {},
                                 [&](const std::string& message) { told.push_back(message); });
    EXPECT_EQ(tally, (Tally{2, 0, 1}));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(read_file(dir / "as old"), "same");
    EXPECT_EQ(read_file(dir / "older by a nanosecond"), closed("A\r\n\r\n"));
    EXPECT_EQ(read_file(dir / "missing"), closed("A\r\n\r\n"));
}

TEST(BatchSurvey, LinksToTheProgramsOwnFilesAndToDevicesAreWrittenIntoNotReplaced) {
    ScratchDirectory dir;
    write_file(dir / "in.txt", "A\r\n");
    write_file(dir / "kept", "");
    ASSERT_EQ(::chmod((dir / "kept").c_str(), 0640), 0);
    fs::create_symlink("/proc/self/fd/1", dir / "to-stdout");
    fs::create_symlink("/dev/null", dir / "to-null");
    fs::create_symlink("nowhere", dir / "dangling");
    const std::vector<Job> jobs = {
        {dir / "in.txt", "/dev/stdout"},     {dir / "in.txt", "/dev/fd/2"},
        {dir / "in.txt", dir / "to-stdout"}, {dir / "in.txt", dir / "to-null"},
        {dir / "in.txt", dir / "dangling"},  {dir / "in.txt", dir / "kept"},
    };
    const auto surveys = survey_jobs(jobs);
    EXPECT_EQ(surveys[0].output_kind, OutputKind::descriptor);
    EXPECT_EQ(surveys[0].output_descriptor, 1);
    EXPECT_EQ(surveys[1].output_kind, OutputKind::descriptor);
    EXPECT_EQ(surveys[1].output_descriptor, 2);
    EXPECT_EQ(surveys[2].output_kind, OutputKind::descriptor);
    EXPECT_EQ(surveys[2].output_descriptor, 1);
    EXPECT_EQ(surveys[3].output_kind, OutputKind::stream);
    // Only the device found is written into, and only through that link.
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_EQ(surveys[3].stream, identity_of(null));
    EXPECT_TRUE(surveys[3].stream_through_link);
    // A link to nothing is replaced by the new file.
    EXPECT_EQ(surveys[4].output_kind, OutputKind::regular);
    EXPECT_FALSE(surveys[4].replaced);
    EXPECT_EQ(surveys[5].output_kind, OutputKind::regular);
    ASSERT_TRUE(surveys[5].replaced_ownership);
    EXPECT_EQ(surveys[5].replaced_ownership->mode, 0640u);
    EXPECT_EQ(surveys[5].replaced_ownership->owner, ::geteuid());
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(surveys[i].replaced_ownership) << i;

    const Tables tables = load_tables();
    EnhancementTable toggles = tables.enhancements;
    ASSERT_TRUE(convert_file(jobs[4], surveys[4], Target::wordstar, tables, toggles, {}).converted);
    EXPECT_FALSE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_file(dir / "dangling"), closed("A\r\n\r\n"));
}

// `text` with each of the words given replaced by its value.
std::string with_names(std::string text,
                       const std::vector<std::pair<std::string, std::string>>& names) {
    for (const auto& [word, value] : names) {
        for (auto at = text.find(word); at != std::string::npos;
             at = text.find(word, at + value.size())) {
            text.replace(at, word.size(), value);
        }
    }
    return text;
}

// The output name of a job that the survey found to be a device or a pipe,
// changed before the output is opened: what it leads to then decides, and
// no regular file is ever written into in place.
TEST(BatchConvertFile, AStreamOutputChangedAfterTheSurveyIsNeverAFileWrittenInPlace) {
    enum class Start { link_to_null, pipe };
    enum class End { in_place, replaced, refused };
    const auto relink = [](const std::string& target, const std::string& path) {
        fs::remove(path);
        fs::create_symlink(target, path);
    };
    const struct {
        const char* name;
        Start start;
        std::function<void(const ScratchDirectory&)> change;  // between the survey and the open
        End end;
        std::string message;  // of a refusal, OUT and IN standing for the names
    } cases[] = {
        {"a link to a device, as it was", Start::link_to_null, {}, End::in_place, ""},
        {"the link turned to a file", Start::link_to_null,
         [&](const ScratchDirectory& dir) { relink(dir / "victim.txt", dir / "out/z.ws"); },
         End::replaced, ""},
        {"a file put in the link's place", Start::link_to_null,
         [&](const ScratchDirectory& dir) {
             fs::remove(dir / "out/z.ws");
             fs::create_hard_link(dir / "victim.txt", dir / "out/z.ws");
         },
         End::replaced, ""},
        {"the link taken away", Start::link_to_null,
         [&](const ScratchDirectory& dir) { fs::remove(dir / "out/z.ws"); }, End::replaced, ""},
        {"the link turned to the input", Start::link_to_null,
         [&](const ScratchDirectory& dir) { relink(dir / "in.txt", dir / "out/z.ws"); },
         End::refused, "IN: output OUT is the input file"},
        {"the link turned to another pipe", Start::link_to_null,
         [&](const ScratchDirectory& dir) { relink(dir / "other-pipe", dir / "out/z.ws"); },
         End::refused, "OUT: changed while the batch ran"},
        {"the link turned to a directory", Start::link_to_null,
         [&](const ScratchDirectory& dir) { relink(dir / "folder", dir / "out/z.ws"); },
         End::refused, "OUT: Is a directory"},
        {"a pipe, as it was", Start::pipe, {}, End::in_place, ""},
        {"a link to a file put in the pipe's place", Start::pipe,
         [&](const ScratchDirectory& dir) { relink(dir / "victim.txt", dir / "out/z.ws"); },
         End::replaced, ""},
        {"a link to a device put in the pipe's place", Start::pipe,
         [&](const ScratchDirectory& dir) { relink("/dev/null", dir / "out/z.ws"); }, End::replaced,
         ""},
        {"a file put in the pipe's place", Start::pipe,
         [&](const ScratchDirectory& dir) {
             fs::remove(dir / "out/z.ws");
             fs::create_hard_link(dir / "victim.txt", dir / "out/z.ws");
         },
         End::replaced, ""},
    };
    const std::string victim =
        "The victim's own text, longer than any output. " + std::string(600, 'v') + " Its end.\n";
    const Tables tables = load_tables();
    for (const Target target : {Target::wordstar, Target::ventura, Target::text, Target::markdown,
                                Target::html, Target::docx, Target::odt, Target::rtf}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", target " +
                         std::to_string(static_cast<int>(target)));
            ScratchDirectory dir;
            write_file(dir / "in.txt", "Some text\r\nto convert.\r\n");
            write_file(dir / "victim.txt", victim);
            fs::create_directory(dir / "out");
            fs::create_directory(dir / "folder");
            // Each pipe has a reader, so that opening it to write does not wait.
            ASSERT_EQ(::mkfifo((dir / "other-pipe").c_str(), 0600), 0);
            const int other_reader = ::open((dir / "other-pipe").c_str(), O_RDONLY | O_NONBLOCK);
            int reader = -1;
            if (c.start == Start::pipe) {
                ASSERT_EQ(::mkfifo((dir / "out/z.ws").c_str(), 0600), 0);
                reader = ::open((dir / "out/z.ws").c_str(), O_RDONLY | O_NONBLOCK);
            } else {
                fs::create_symlink("/dev/null", dir / "out/z.ws");
            }
            ASSERT_GE(other_reader, 0);

            // What the input converts to, written as a new file.
            EnhancementTable toggles = tables.enhancements;
            const Job fresh{dir / "in.txt", dir / "fresh"};
            ASSERT_TRUE(convert_file(fresh, survey_jobs({fresh})[0], target, tables, toggles, {})
                            .converted);
            const std::string converted = read_file(dir / "fresh");

            const Job job{dir / "in.txt", dir / "out/z.ws"};
            const Survey survey = survey_jobs({job})[0];
            ASSERT_EQ(survey.output_kind, OutputKind::stream);
            Context context;
            TempRegistry temps;
            context.temps = &temps;
            context.before_output_opens = [&](const Job& opened) {
                EXPECT_EQ(opened, job);
                if (c.change) c.change(dir);
            };
            toggles = tables.enhancements;
            const Outcome outcome = convert_file(job, survey, target, tables, toggles, context);

            EXPECT_EQ(read_file(dir / "victim.txt"), victim);
            EXPECT_EQ(read_file(dir / "in.txt"), "Some text\r\nto convert.\r\n");
            char leftover[64];
            EXPECT_LE(::read(other_reader, leftover, sizeof leftover), 0) << "the other pipe";
            switch (c.end) {
            case End::in_place:
                EXPECT_TRUE(outcome.converted) << outcome.message;
                if (c.start == Start::pipe) {
                    std::string through(converted.size() + 64, '\0');
                    const ssize_t n = ::read(reader, through.data(), through.size());
                    through.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
                    EXPECT_EQ(through, converted);
                    EXPECT_TRUE(fs::is_fifo(dir / "out/z.ws"));
                } else {
                    EXPECT_EQ(fs::read_symlink(dir / "out/z.ws"), "/dev/null");
                }
                break;
            case End::replaced:
                EXPECT_TRUE(outcome.converted) << outcome.message;
                EXPECT_FALSE(fs::is_symlink(dir / "out/z.ws"));
                EXPECT_TRUE(fs::is_regular_file(dir / "out/z.ws"));
                EXPECT_EQ(read_file(dir / "out/z.ws"), converted);
                break;
            case End::refused:
                EXPECT_FALSE(outcome.converted);
                EXPECT_EQ(outcome.message, with_names(c.message, {{"IN", dir / "in.txt"},
                                                                  {"OUT", dir / "out/z.ws"}}));
                EXPECT_TRUE(fs::is_symlink(dir / "out/z.ws"));
                break;
            }
            // Nothing of the output is left under another name.
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"folder", "fresh", "in.txt",
                                                             "other-pipe", "out", "victim.txt"}));
            EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"z.ws"});
            if (reader >= 0) ::close(reader);
            ::close(other_reader);
        }
    }
}

TEST(BatchConvertFile, AReplacedOutputKeepsItsModeAndANewOneTakesTheUmask) {
    ScratchDirectory dir;
    write_file(dir / "in.txt", "A\r\n");
    const Tables tables = load_tables();
    const mode_t old_mask = ::umask(022);
    const struct {
        const char* output;
        std::optional<mode_t> before;  // the mode of the file already there
        mode_t after;
    } cases[] = {
        {"new.ws", {}, 0644},
        {"private.ws", 0600, 0600},
        {"shared.ws", 0664, 0664},
        {"script.ws", 04755, 04755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        if (c.before) {
            write_file(dir / c.output, "old");
            ASSERT_EQ(::chmod((dir / c.output).c_str(), *c.before), 0);
        }
        const Job job{dir / "in.txt", dir / c.output};
        EnhancementTable toggles = tables.enhancements;
        const Outcome outcome =
            convert_file(job, survey_jobs({job})[0], Target::wordstar, tables, toggles, {});
        ASSERT_TRUE(outcome.converted) << outcome.message;
        struct stat st {};
        ASSERT_EQ(::stat((dir / c.output).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(read_file(dir / c.output), closed("A\r\n\r\n"));
    }
    ::umask(old_mask);
}

TEST(BatchTree, ADirectoryStandsForItsFilesMirroredUnderTheOutputDirectory) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/1987/letters");
    fs::create_directories(dir / "archive/.trash");
    write_file(dir / "archive/b.txt", "b");
    write_file(dir / "archive/A.TXT", "a");
    write_file(dir / "archive/.hidden.txt", "h");
    write_file(dir / "archive/.trash/old.txt", "o");
    write_file(dir / "archive/1987/letters/to mum.doc", "m");
    write_file(dir / "archive/1987/report.txt", "r");
    fs::create_symlink("b.txt", dir / "archive/link.txt");
    fs::create_directory_symlink("1987", dir / "archive/linked-dir");
    ASSERT_EQ(::mkfifo((dir / "archive/pipe").c_str(), 0600), 0);
    write_file(dir / "loose.txt", "l");
    fs::create_symlink("archive/1987", dir / "named-link");

    Options options;
    options.output_directory = dir / "out";
    options.suffix = ".ws";
    options.recursive = true;
    options.inputs = {dir / "archive", dir / "loose.txt", dir / "named-link/"};
    const Plan plan = plan_jobs(options);
    EXPECT_TRUE(plan.walked_a_tree);
    const auto& jobs = plan.jobs;
    const std::vector<Job> expected = {
        {dir / "archive/1987/letters/to mum.doc", dir / "out/archive/1987/letters/to mum.ws"},
        {dir / "archive/1987/report.txt", dir / "out/archive/1987/report.ws"},
        {dir / "archive/A.TXT", dir / "out/archive/A.ws"},
        {dir / "archive/b.txt", dir / "out/archive/b.ws"},
        {dir / "loose.txt", dir / "out/loose.ws"},
        // A link given by name is followed, and its own name kept.
        {dir / "named-link/letters/to mum.doc", dir / "out/named-link/letters/to mum.ws"},
        {dir / "named-link/report.txt", dir / "out/named-link/report.ws"},
    };
    EXPECT_EQ(jobs, expected);

    // "." is the tree itself, straight under the output directory.
    options.inputs = {(dir.path() / "archive/1987/.").string()};
    EXPECT_EQ(plan_jobs(options).jobs,
              (std::vector<Job>{
                  {dir / "archive/1987/./letters/to mum.doc", dir / "out/letters/to mum.ws"},
                  {dir / "archive/1987/./report.txt", dir / "out/report.ws"}}));

    // Two files of one directory that would give one output: named after
    // their whole names.
    write_file(dir / "archive/b.doc", "b");
    options.inputs = {dir / "archive"};
    const Plan clash = plan_jobs(options);
    EXPECT_EQ(clash.jobs[3], (Job{dir / "archive/b.doc", dir / "out/archive/b.doc.ws"}));
    EXPECT_EQ(clash.jobs[4], (Job{dir / "archive/b.txt", dir / "out/archive/b.txt.ws"}));
    EXPECT_EQ(clash.warnings,
              std::vector<std::string>{"warning: '" + dir / "archive/b.doc" + "' and '" +
                                       dir / "archive/b.txt" + "' would both be written to '" +
                                       dir / "out/archive/b.ws" + "': named '" +
                                       dir / "out/archive/b.doc.ws" + "' and '" +
                                       dir / "out/archive/b.txt.ws" + "' instead"});
}

// The output directory inside the tree it is made from, found by device and
// inode whatever name the command line gives it.
TEST(BatchTree, TheOutputDirectoryIsNeverWalked) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/md/archive");
    write_file(dir / "archive/LETTER.WS", "l");
    write_file(dir / "archive/md/archive/LETTER.md", "an earlier output");
    write_file(dir / "archive/md/stray.WS", "s");
    fs::create_directory_symlink("archive/md", dir / "out-link");
    fs::create_directory_symlink("md/archive", dir / "archive/inside-link");

    const auto told = [&](const std::string& input, const std::string& says) {
        return Job{input, {}, input + says + ", whose files are never converted"};
    };
    const Job letter{dir / "archive/LETTER.WS", dir / "archive/md/archive/LETTER.md"};
    const struct {
        const char* name;
        std::string output_directory;
        std::vector<std::string> inputs;
        std::vector<Job> jobs;
    } cases[] = {
        {"by its own name", dir / "archive/md", {dir / "archive"}, {letter}},
        {"with a slash",
         dir / "archive/md/",
         {dir / "archive"},
         {{dir / "archive/LETTER.WS", dir / "archive/md/archive/LETTER.md"}}},
        {"through a link",
         dir / "out-link",
         {dir / "archive"},
         {{dir / "archive/LETTER.WS", dir / "out-link/archive/LETTER.md"}}},
        {"named as an input",
         dir / "archive/md",
         {dir / "archive/md", dir / "archive"},
         {told(dir / "archive/md", ": is the output directory"), letter}},
        {"named inside it",
         dir / "archive/md",
         {dir / "archive/md/archive"},
         {told(dir / "archive/md/archive", ": lies inside the output directory")}},
        {"reached inside it through a link",
         dir / "out-link",
         {dir / "archive/inside-link"},
         {told(dir / "archive/inside-link", ": lies inside the output directory")}},
        {"a directory not there yet is no part of the tree",
         dir / "archive/new",
         {dir / "archive"},
         {{dir / "archive/LETTER.WS", dir / "archive/new/archive/LETTER.md"},
          {dir / "archive/md/archive/LETTER.md", dir / "archive/new/archive/md/archive/LETTER.md"},
          {dir / "archive/md/stray.WS", dir / "archive/new/archive/md/stray.md"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.output_directory = c.output_directory;
        options.suffix = ".md";
        options.recursive = true;
        options.inputs = c.inputs;
        const Plan plan = plan_jobs(options);
        EXPECT_EQ(plan.jobs, c.jobs);
        EXPECT_TRUE(plan.warnings.empty());
        EXPECT_TRUE(plan.walked_a_tree);
    }
}

// --include and --exclude choose among the files a walk finds; directories
// are always entered, and named FILEs always converted.
TEST(BatchTree, TheSelectionChoosesTheFilesOfTheTreesOnly) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/OLD.BAK");
    for (const char* name : {"archive/CHAPTER1.DOC", "archive/CHAPTER1.BAK", "archive/Notes.ws",
                             "archive/PIC.PCX", "archive/OLD.BAK/LETTER.WS", "loose.bak"}) {
        write_file(dir / name, "x");
    }
    const struct {
        const char* name;
        Selection selection;
        std::vector<std::string> inputs;  // of the jobs, below dir
    } cases[] = {
        {"everything",
         {},
         {"archive/CHAPTER1.BAK", "archive/CHAPTER1.DOC", "archive/Notes.ws",
          "archive/OLD.BAK/LETTER.WS", "archive/PIC.PCX", "loose.bak"}},
        {"includes",
         {{"*.WS", "*.DOC"}, {}},
         {"archive/CHAPTER1.DOC", "archive/Notes.ws", "archive/OLD.BAK/LETTER.WS", "loose.bak"}},
        {"an exclude",
         {{}, {"*.bak"}},
         {"archive/CHAPTER1.DOC", "archive/Notes.ws", "archive/OLD.BAK/LETTER.WS",
          "archive/PIC.PCX", "loose.bak"}},
        {"both",
         {{"CHAPTER*", "*.WS"}, {"*.BAK"}},
         {"archive/CHAPTER1.DOC", "archive/Notes.ws", "archive/OLD.BAK/LETTER.WS", "loose.bak"}},
        {"nothing left", {{"*.TXT"}, {}}, {"loose.bak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.output_directory = dir / "out";
        options.suffix = ".md";
        options.recursive = true;
        options.selection = c.selection;
        options.inputs = {dir / "archive", dir / "loose.bak"};
        std::vector<std::string> inputs;
        for (const Job& job : plan_jobs(options).jobs) {
            EXPECT_FALSE(job.problem) << *job.problem;
            inputs.push_back(job.input.substr(dir.path().string().size() + 1));
        }
        EXPECT_EQ(inputs, c.inputs);
    }
}

TEST(BatchTree, TheOutputDirectoryIsMadeWithItsParents) {
    ScratchDirectory dir;
    write_file(dir / "file", "in the way");
    const mode_t old_mask = ::umask(027);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir / "md", 0},          {dir / "a/b/c", 0},
        {dir / "a/b/c", 0},  // there already
        {dir / "with/slash/", 0}, {dir / "a//double", 0},
        {dir / "file", ENOTDIR},  {dir / "file/below", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(make_directories(c.path), c.error);
        EXPECT_EQ(fs::is_directory(c.path), c.error == 0);
    }
    ::umask(old_mask);
    struct stat st {};
    for (const char* made : {"md", "a", "a/b", "a/b/c", "with/slash"}) {
        ASSERT_EQ(::stat((dir / made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0750u) << made;
    }
    EXPECT_EQ(read_file(dir / "file"), "in the way");
}

// --info plans the files of a tree as a conversion does, with no output
// for them: two that would share an output name are no clash.
TEST(BatchTree, InfoPlansTheFilesOfATreeWithoutOutputs) {
    ScratchDirectory dir;
    fs::create_directories(dir / "archive/1987");
    write_file(dir / "archive/b.txt", "b");
    write_file(dir / "archive/b.doc", "b");
    write_file(dir / "archive/.hidden", "h");
    write_file(dir / "archive/1987/report.txt", "r");
    Options options;
    options.info = true;
    options.recursive = true;
    options.inputs = {dir / "archive", dir / "loose.txt"};
    EXPECT_EQ(plan_jobs(options).jobs, (std::vector<Job>{{dir / "archive/1987/report.txt", ""},
                                                         {dir / "archive/b.doc", ""},
                                                         {dir / "archive/b.txt", ""},
                                                         {dir / "loose.txt", ""}}));
}

TEST(BatchTree, TheOutputDirectoriesAreMadeAsNeeded) {
    ScratchDirectory dir;
    fs::create_directory(dir / "out");
    write_file(dir / "out/blocked", "a file where a directory would go");
    const std::vector<Job> jobs = {
        {"in1", dir / "out/a/b/c/one.ws"},
        {"in2", dir / "out/a/b/two.ws"},
        {"in3", dir / "out/blocked/x/three.ws"},
        {"in4", dir / "out/top.ws"},
    };
    std::vector<Survey> surveys(jobs.size());
    make_output_directories(jobs, surveys, dir / "out");
    EXPECT_TRUE(fs::is_directory(dir / "out/a/b/c"));
    EXPECT_FALSE(surveys[0].refusal);
    EXPECT_FALSE(surveys[1].refusal);
    EXPECT_EQ(surveys[2].refusal, dir / "out/blocked/x/three.ws" + ": Not a directory");
    EXPECT_FALSE(surveys[3].refusal);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
}

TEST(BatchConvertFile, PreserveGivesTheOutputTheInputsTimesAndMode) {
    ScratchDirectory dir;
    write_file(dir / "in.txt", "A\r\n");
    ASSERT_EQ(::chmod((dir / "in.txt").c_str(), 0751), 0);
    write_file(dir / "old.ws", "replaced");
    const Tables tables = load_tables();
    for (const char* output : {"new.ws", "old.ws"}) {
        SCOPED_TRACE(output);
        // Access, modification: as they are before the conversion reads it.
        const timespec times[2] = {{1'000'000'000, 250}, {500'000'000, 125}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "in.txt").c_str(), times, 0), 0);
        Context context;
        context.preserve = true;
        const Job job{dir / "in.txt", dir / output};
        EnhancementTable toggles = tables.enhancements;
        ASSERT_TRUE(
            convert_file(job, survey_jobs({job})[0], Target::wordstar, tables, toggles, context)
                .converted);
        struct stat st {};
        ASSERT_EQ(::stat((dir / output).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        EXPECT_EQ(st.st_mtim.tv_sec, 500'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 125);
        EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(read_file(dir / output), closed("A\r\n\r\n"));
    }
}

// Unix text as it would be with CR LF line ends.
std::string with_cr_lf(std::string_view text) {
    std::string dos;
    char before = 0;
    for (const char c : text) {
        if (c == '\n' && before != '\r') dos += '\r';
        dos += c;
        before = c;
    }
    return dos;
}

TEST(BatchConvertFile, UnixTextWithLfConvertsAsItsDosTextDoes) {
    ScratchDirectory dir;
    std::string long_text;
    // Line feeds and carriage returns on both sides of the 64 KiB reads.
    while (long_text.size() < 65'535) long_text += "A line of a Unix text file.\n";
    long_text.resize(65'535);
    long_text += "\r\nafter the boundary\n\nnext paragraph\r\r\n  indented\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one line", "just one\n"},
        {"no final line end", "one\ntwo"},
        {"paragraphs", "first line\nsecond line\n\n  indented\n\tand tabbed\n"},
        {"mixed", "dos\r\nunix\nlone cr\rend\n"},
        {"a record exactly", std::string(127, 'x') + "\n"},
        {"end-of-text byte", "text\n\x1a ignored\n"},
        {"across reads", long_text},
    };
    const Tables tables = load_tables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "unix.txt", c.text);
        write_file(dir / "dos.txt", with_cr_lf(c.text));
        Context unix_text;
        unix_text.lone_lf_ends_line = true;
        EnhancementTable toggles = tables.enhancements;
        const Job lf{dir / "unix.txt", dir / "lf.ws"};
        const Outcome converted =
            convert_file(lf, survey_jobs({lf})[0], Target::wordstar, tables, toggles, unix_text);
        ASSERT_TRUE(converted.converted) << converted.message;
        EXPECT_TRUE(converted.warnings.empty());
        const Job dos{dir / "dos.txt", dir / "dos.ws"};
        ASSERT_TRUE(convert_file(dos, survey_jobs({dos})[0], Target::wordstar, tables, toggles, {})
                        .converted);
        EXPECT_EQ(read_file(dir / "lf.ws"), read_file(dir / "dos.ws"));
    }
}

TEST(BatchConvertFile, InputThatIsNotWhatTheTargetExpectsIsConvertedWithAWarning) {
    ScratchDirectory dir;
    const std::string lf_alone =
        "its lines end in a line feed alone (Unix text), which does not end a line here: --lf "
        "reads it as a line end";
    std::string binary(4096, '\0');
    for (std::size_t i = 0; i < binary.size(); i += 3) binary[i] = 'x';
    const std::string utf16("\xff\xfet\0e\0x\0t\0\r\0\n\0t\0w\0o\0\n\0", 22);
    // A header, a tab block (with a 26 in it), a page-end block, text.
    const std::string wordstar7 = ws::header() + ws::block(9, "\xa2\x12\xa2\x12\x21\x1a") +
                                  ws::block(11, std::string(28, '\0')) + "Text\r\n";
    const struct {
        const char* what;
        std::string bytes;
        Target target;
        std::vector<std::string> warnings;
    } cases[] = {
        {"DOS text", "Fine\r\ntext\r\n", Target::wordstar, {}},
        {"Unix text", "Unix\ntext\n", Target::wordstar, {lf_alone}},
        {"Unix text for Ventura", "Unix\ntext\n", Target::ventura, {}},
        {"mostly DOS", "a\r\nb\r\nc\n", Target::wordstar, {}},
        {"UTF-8 mark",
         "\xef\xbb\xbftext\r\n",
         Target::ventura,
         {"starts with a UTF-8 byte-order mark, which is converted as three bytes of text"}},
        // Its bytes 0 and lone line feeds are what UTF-16 is: one warning.
        {"UTF-16 mark",
         utf16,
         Target::wordstar,
         {"starts with a UTF-16 byte-order mark: it is not 8-bit text"}},
        {"binary",
         binary,
         Target::ventura,
         {"looks like binary data, not text (2730 of its first 4096 bytes are 0)"}},
        // The modern targets read UTF-16 and drop a byte-order mark; the
        // bytes of WordStar 5-7 blocks (0 and 26 among them) are no text.
        {"binary for text",
         binary,
         Target::text,
         {"looks like binary data, not text (2730 of its first 4096 bytes are 0)"}},
        {"UTF-16 for Markdown", utf16, Target::markdown, {}},
        {"UTF-8 mark for HTML", "\xef\xbb\xbftext\r\n", Target::html, {}},
        {"WordStar 7 for text", wordstar7, Target::text, {}},
        {"WordStar 7 blocks among binary data",
         wordstar7 + std::string(30, '\0') + "x",
         Target::text,
         {"looks like binary data, not text (30 of its first 37 bytes are 0)"}},
        // The filler of a last record, and what follows the end of the text.
        {"padded", "A document\r\n\x1a" + std::string(115, '\0'), Target::wordstar, {}},
        {"zeros at the end", "text\r\n" + std::string(200, '\0'), Target::wordstar, {}},
    };
    const Tables tables = load_tables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in", c.bytes);
        const Job job{dir / "in", dir / "out"};
        EnhancementTable toggles = tables.enhancements;
        const Outcome outcome =
            convert_file(job, survey_jobs({job})[0], c.target, tables, toggles, {});
        EXPECT_TRUE(outcome.converted) << outcome.message;
        std::vector<std::string> expected;
        for (const auto& warning : c.warnings)
            expected.push_back(dir / "in" + ": warning: " + warning);
        EXPECT_EQ(outcome.warnings, expected);

        // Converted as without the look, byte for byte.
        Context quiet;
        quiet.warnings = false;
        const std::string converted = read_file(dir / "out");
        const Outcome unwarned =
            convert_file(job, survey_jobs({job})[0], c.target, tables, toggles, quiet);
        EXPECT_TRUE(unwarned.warnings.empty());
        EXPECT_EQ(read_file(dir / "out"), converted);
    }
}

TEST(BatchConvertFile, WritesTheRecordsAndLeavesNoTemporaryFile) {
    ScratchDirectory dir;
    write_file(dir / "in.txt", "One\r\ntwo\r\n\r\n  Three\r\n");
    write_file(dir / "in.out", "old contents");
    const Tables tables = load_tables();
    EnhancementTable toggles = tables.enhancements;
    const Job job{dir / "in.txt", dir / "in.out"};
    const Outcome outcome =
        convert_file(job, survey_jobs({job})[0], Target::wordstar, tables, toggles, {});
    ASSERT_TRUE(outcome.converted) << outcome.message;
    // The bytes 0 completing the input's last record read as one more,
    // empty line, as in the interactive program.
    EXPECT_EQ(read_file(dir / "in.out"), closed("One\x8d\ntwo\r\n\r\n  Three\r\n\r\n"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.out", "in.txt"}));
}

TEST(BatchConvertFile, MissingInputAndDirectoryInputAreTheirFilesFailures) {
    ScratchDirectory dir;
    fs::create_directory(dir / "folder");
    const Tables tables = load_tables();
    EnhancementTable toggles = tables.enhancements;
    const struct {
        Job job;
        std::string message;
    } cases[] = {
        {{dir / "nothing", dir / "x"}, dir / "nothing" + ": File not found"},
        {{dir / "folder", dir / "x"}, dir / "folder" + ": Is a directory"},
        {{dir / "nothing", dir / "folder"}, dir / "nothing" + ": File not found"},
    };
    for (const auto& c : cases) {
        const Outcome outcome =
            convert_file(c.job, survey_jobs({c.job})[0], Target::ventura, tables, toggles, {});
        EXPECT_FALSE(outcome.converted);
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"folder"});
}

// Forwards to the input's file, its k-th read failing with EIO.
class FailingSource final : public ByteSource {
public:
    FailingSource(ByteSource& file, int at_call) : file_(file), at_call_(at_call) {}
    std::size_t read(std::uint8_t* into, std::size_t most) override {
        if (++calls_ == at_call_) throw HostFailure{Side::input, EIO};
        return file_.read(into, most);
    }

private:
    ByteSource& file_;
    int at_call_;
    int calls_ = 0;
};

// Forwards to the output's file, its k-th write failing with ENOSPC.
class FailingSink final : public ByteSink {
public:
    FailingSink(ByteSink& file, int at_call) : file_(file), at_call_(at_call) {}
    void write(std::string_view bytes) override {
        fail_if_due();
        file_.write(bytes);
    }
    void take(ByteBlock& bytes) override {
        fail_if_due();
        file_.take(bytes);
    }

private:
    void fail_if_due() {
        if (++calls_ == at_call_) throw HostFailure{Side::output, ENOSPC};
    }
    ByteSink& file_;
    int at_call_;
    int calls_ = 0;
};

// Every target tells a host failure in the same words: the system's, and
// the program's own for a full disk; and nothing of a failed conversion is
// kept under its final name.
TEST(BatchConvertFile, AFailedConversionTellsTheHostsWordsForEveryTarget) {
    ScratchDirectory dir;
    std::string text;
    for (int line = 0; line < 200; ++line) text += "A line of a DOS text file.\r\n";
    write_file(dir / "in.txt", text);
    write_file(dir / "out", "the output of an earlier run");
    const Tables tables = load_tables();
    const Job job{dir / "in.txt", dir / "out"};
    enum class Failure { read, write };
    const struct {
        Failure failure;
        int at_call;
        std::string message;
    } cases[] = {
        {Failure::write, 1, dir / "out" + ": Disk full"},
        {Failure::read, 1, dir / "in.txt" + ": Input/output error"},
        {Failure::read, 2, dir / "in.txt" + ": Input/output error"},
    };
    for (const Target target : {Target::wordstar, Target::ventura, Target::text, Target::markdown,
                                Target::html, Target::docx, Target::odt, Target::rtf}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "target " << static_cast<int>(target) << ", "
                                              << c.message << " at call " << c.at_call);
            Context context;
            TempRegistry temps;
            context.temps = &temps;
            if (c.failure == Failure::read) {
                context.hooks.wrap_source = [&](ByteSource& file) {
                    return std::make_unique<FailingSource>(file, c.at_call);
                };
            } else {
                context.hooks.wrap_sink = [&](ByteSink& file) {
                    return std::make_unique<FailingSink>(file, c.at_call);
                };
            }
            EnhancementTable toggles = tables.enhancements;
            const Outcome outcome =
                convert_file(job, survey_jobs({job})[0], target, tables, toggles, context);
            EXPECT_FALSE(outcome.converted);
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(read_file(dir / "out"), "the output of an earlier run");
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "out"}));
        }
    }
}

TEST(BatchPendingOutput, TakesTheUmaskAndAppearsOnlyWhenCommitted) {
    ScratchDirectory dir;
    const mode_t old_mask = ::umask(027);
    auto created = PendingOutput::create(dir / "out.txt", nullptr);
    ::umask(old_mask);
    auto& pending = std::get<PendingOutput>(created);
    // A new output has no name at all until it is complete.
    EXPECT_EQ(pending.temp_path(), "");
    EXPECT_TRUE(dir.names().empty());
    struct stat st {};
    ASSERT_EQ(::fstat(pending.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::write(pending.fd(), "data", 4), 4);
    EXPECT_EQ(pending.commit(), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_file(dir / "out.txt"), "data");

    // One that replaces a file is written under a temporary name beside it.
    auto replacing = PendingOutput::create(dir / "out.txt", nullptr, true);
    auto& replacement = std::get<PendingOutput>(replacing);
    EXPECT_EQ(fs::path(replacement.temp_path()).parent_path(), dir.path());
    EXPECT_TRUE(fs::path(replacement.temp_path()).filename().string().starts_with(".out.txt."));
    EXPECT_EQ(dir.names().size(), 2u);
    EXPECT_EQ(read_file(dir / "out.txt"), "data");
    ASSERT_EQ(::write(replacement.fd(), "new", 3), 3);
    EXPECT_EQ(replacement.commit(), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_file(dir / "out.txt"), "new");

    // Dropped without a commit, either goes.
    for (const bool replacing_one : {false, true}) {
        {
            auto abandoned = PendingOutput::create(dir / "other", nullptr, replacing_one);
            ASSERT_TRUE(std::holds_alternative<PendingOutput>(abandoned));
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    }

    const auto missing = PendingOutput::create(dir / "no/such/dir/x", nullptr);
    EXPECT_EQ(std::get<int>(missing), ENOENT);
}

TEST(BatchPendingOutput, ANewOutputNeverReplacesWhatTookItsNameMeanwhile) {
    ScratchDirectory dir;
    auto created = PendingOutput::create(dir / "out.txt", nullptr);
    auto& pending = std::get<PendingOutput>(created);
    ASSERT_EQ(::write(pending.fd(), "complete", 8), 8);
    write_file(dir / "out.txt", "arrived since");
    EXPECT_EQ(pending.commit(), EEXIST);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_file(dir / "out.txt"), "arrived since");
}

TEST(BatchPendingOutput, AVeryLongNameStillGetsATemporaryName) {
    ScratchDirectory dir;
    const std::string name(255, 'n');
    auto created = PendingOutput::create(dir / name, nullptr);
    ASSERT_TRUE(std::holds_alternative<PendingOutput>(created));
    EXPECT_EQ(std::get<PendingOutput>(created).commit(), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
}

// ---- whole runs ----

std::vector<std::string> run(const std::vector<Job>& jobs, Target target, unsigned workers,
                             bool keep_toggles, std::vector<std::string>* messages = nullptr) {
    const Tables tables = load_tables();
    RunSettings settings;
    settings.target = target;
    settings.workers = workers;
    settings.keep_toggles = keep_toggles;
    std::atomic<std::uint64_t> bytes{0};
    Context context;
    context.bytes_read = &bytes;
    std::vector<std::string> told;
    const auto surveys = survey_jobs(jobs);
    run_jobs(jobs, surveys, settings, tables, context,
             [&](const std::string& message) { told.push_back(message); });
    std::uint64_t total = 0;
    for (const auto& survey : surveys) total += survey.input_size;
    EXPECT_GE(bytes.load(), total);  // every input counted as done, read or not
    std::vector<std::string> outputs;
    outputs.reserve(jobs.size());
    for (const auto& job : jobs) outputs.push_back(read_file(job.output));
    if (messages != nullptr) *messages = told;
    return outputs;
}

TEST(BatchRun, OutputsAndMessagesDoNotDependOnTheNumberOfWorkers) {
    ScratchDirectory dir;
    fs::create_directory(dir / "in");
    std::vector<Job> jobs;
    for (int i = 0; i < 40; ++i) {
        const std::string name = dir / ("in/doc" + std::to_string(i) + ".ws");
        std::string text;
        // Unbalanced toggles in some files: no state may leak between them.
        for (int k = 0; k <= i * 37; ++k) text += k % 11 == 0 ? "\x02word \x8d\n" : "m\xe1ny ";
        if (i % 7 == 3) continue;  // a missing input among the others
        write_file(name, text);
        jobs.push_back({name, dir / ("out1-" + std::to_string(i))});
    }
    jobs.insert(jobs.begin() + 5, Job{dir / "in/missing.ws", dir / "out1-missing"});

    std::vector<std::string> told_one;
    std::vector<std::string> told_many;
    const auto one = run(jobs, Target::ventura, 1, false, &told_one);
    for (auto& job : jobs) job.output.replace(job.output.rfind("out1-"), 5, "out4-");
    const auto many = run(jobs, Target::ventura, 4, false, &told_many);
    EXPECT_EQ(one, many);
    EXPECT_EQ(told_one, told_many);
    EXPECT_EQ(told_one, std::vector<std::string>{dir / "in/missing.ws" + ": File not found"});

    // Each file starts with every state off: the same input converted alone
    // gives the same bytes.
    const Tables tables = load_tables();
    EnhancementTable fresh = tables.enhancements;
    const Job alone{jobs[20].input, dir / "alone"};
    ASSERT_TRUE(
        convert_file(alone, survey_jobs({alone})[0], Target::ventura, tables, fresh, {}).converted);
    EXPECT_EQ(read_file(dir / "alone"), many[20]);
}

TEST(BatchRun, WorkersAreCappedByTheOpenFileLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlimit low{std::min<rlim_t>(64, saved.rlim_max), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const unsigned capped = workers_within_file_limit(4096);
    const unsigned few = workers_within_file_limit(2);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // What the test program holds open besides leaves fewer than 16.
    EXPECT_GE(capped, 1u);
    EXPECT_LT(capped, 16u);
    EXPECT_EQ(few, 2u);
}

TEST(BatchRun, KeptTogglesCarryToTheNextFileInTheOrderGiven) {
    ScratchDirectory dir;
    write_file(dir / "first", "\x02");
    write_file(dir / "second",
               "\x02"
               "a\x02");
    const std::vector<Job> jobs = {{dir / "first", dir / "1.txt"}, {dir / "second", dir / "2.txt"}};
    EXPECT_EQ(run(jobs, Target::ventura, 8, true),
              (std::vector<std::string>{closed("<B>\r\n"), closed("<D>a<B>\r\n")}));
    EXPECT_EQ(run(jobs, Target::ventura, 8, false),
              (std::vector<std::string>{closed("<B>\r\n"), closed("<B>a<D>\r\n")}));
}

TEST(BatchRun, TheSummaryCountsWithThousandsSeparators) {
    const struct {
        Tally tally;
        const char* line;
    } cases[] = {
        {{12'896, 3, 1}, "12,896 converted, 3 failed, 1 skipped"},
        {{2, 0, 0}, "2 converted, 0 failed"},
        {{0, 0, 5}, "0 converted, 0 failed, 5 skipped"},
        {{999, 1'000, 0}, "999 converted, 1,000 failed"},
        {{1'234'567, 100'000, 10'000}, "1,234,567 converted, 100,000 failed, 10,000 skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(summary_line(c.tally), c.line);
    }
}

// ---- the progress bar ----

TEST(BatchProgress, LineShowsShareAmountsRateAndTimeLeftAsRoomAllows) {
    ProgressState state;
    state.done = 375'000'000;
    state.total = 1'070'000'000;
    state.bytes_per_second = 250'000'000;
    // 695 MB left at 250 MB/s: 2.78 s. Amounts take 7 columns, the rate 9,
    // the time 8.
    const std::string figures = " 35%   375 MB of 1.07 GB   250 MB/s      0:03 left";
    // 79 columns used: the bar gets what the figures leave, 25 wide.
    EXPECT_EQ(progress_line(state, 80),
              "[" + std::string(8, '#') + std::string(17, ' ') + "]  " + figures);
    // Never wider than 40.
    EXPECT_EQ(progress_line(state, 120),
              "[" + std::string(14, '#') + std::string(26, ' ') + "]  " + figures);
    EXPECT_EQ(progress_line(state, 40), " 35%   375 MB of 1.07 GB   250 MB/s");
    EXPECT_EQ(progress_line(state, 10), " 35%");
    // At any width the last column stays free: the ^C a terminal echoes
    // beside the bar cannot make the line wrap.
    for (int columns = 0; columns <= 200; ++columns) {
        SCOPED_TRACE(columns);
        EXPECT_LT(progress_line(state, columns).size(),
                  static_cast<std::size_t>(std::max(columns, 1)));
    }

    state.done = 1'000;
    state.total = 10'000'000'000;
    state.bytes_per_second = 1'000'000;
    // 10 GB at 1 MB/s: 10,000 s.
    EXPECT_EQ(progress_line(state, 60), "  0%  1.00 kB of 10.0 GB  1.00 MB/s   2:46:40 left");
    state.bytes_per_second = 10;
    EXPECT_EQ(progress_line(state, 60), "  0%  1.00 kB of 10.0 GB     10 B/s    >100 h left");
    state.bytes_per_second = 1'000'000;

    // An input of unknown size (a pipe): no share, no time left, no bar.
    state.total_known = false;
    state.done = 5'500;
    EXPECT_EQ(progress_line(state, 80), "5.50 kB  1.00 MB/s");

    // Whole records are counted past a short last one: never beyond 100 %.
    state.total_known = true;
    state.total = 1'000;
    state.done = 1'024;
    state.bytes_per_second = 1;
    EXPECT_EQ(progress_line(state, 51), "100%  1.00 kB of 1.00 kB      1 B/s      0:00 left");
}

TEST(BatchProgress, TheBarKeepsItsWidthWhateverTheUnitsAndDigits) {
    const struct {
        std::uint64_t done;
        double rate;
    } moments[] = {
        {0, 0},  // no rate yet
        {999, 1},
        {5'000, 1'500},
        {375'000'000, 250'000'000},
        {999'499'999, 9'990'000'000},
        {1'070'000'000, 120'000},
    };
    std::optional<std::size_t> bar_end;
    std::optional<std::size_t> length;
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.done);
        ProgressState state;
        state.done = moment.done;
        state.total = 1'070'000'000;
        state.bytes_per_second = moment.rate;
        const std::string line = progress_line(state, 80);
        if (!bar_end) bar_end = line.find(']');
        if (!length) length = line.size();
        EXPECT_EQ(line.find(']'), *bar_end) << line;
        EXPECT_EQ(line.size(), *length) << line;
    }
}

// What a display writes to a pipe in its first half second, then a
// message and the end.
std::string drawn(const LineReturn& line_return) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    std::atomic<std::uint64_t> done{1'000};
    {
        ProgressDisplay display(ends[1], true, line_return, done, 100'000, true,
                                std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        done = 50'000;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        display.message("korvane-convert: a message");
        display.stop();
    }
    ::close(ends[1]);
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    ::close(ends[0]);
    return bytes;
}

TEST(BatchProgress, TheLineIsTakenBackAsTheTerminalSays) {
    // A terminal that can clear a line.
    const std::string clearing = drawn({"\r", "\x1b[K"});
    EXPECT_TRUE(clearing.starts_with("\r[")) << clearing;
    EXPECT_NE(clearing.find("\x1b[K\r[#"), std::string::npos) << clearing;
    EXPECT_TRUE(clearing.ends_with("\r\x1b[Kkorvane-convert: a message\n")) << clearing;

    // A dumb one: no escape sequence at all, blanks over the bar instead.
    const std::string dumb = drawn({"\r", ""});
    EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << dumb;
    EXPECT_TRUE(dumb.starts_with("\r[")) << dumb;
    const std::size_t bar = dumb.rfind("\r[");
    const std::size_t width = dumb.find('\r', bar + 1) - bar - 1;
    EXPECT_TRUE(dumb.ends_with("\r" + std::string(width, ' ') + "\rkorvane-convert: a message\n"))
        << dumb;

    // One that cannot even go back to the line start: no bar.
    EXPECT_EQ(drawn({"", ""}), "korvane-convert: a message\n");
}

TEST(BatchProgress, TheTerminalDescriptionGivesTheLineControls) {
    const auto dumb = terminal_caps::line_controls("dumb", STDERR_FILENO);
    if (!dumb) GTEST_SKIP() << "no terminal descriptions installed (package ncurses-base)";
    EXPECT_EQ(dumb->line_start, "\r");
    EXPECT_EQ(dumb->line_clear, "");
    const auto xterm = terminal_caps::line_controls("xterm", STDERR_FILENO);
    ASSERT_TRUE(xterm);
    EXPECT_EQ(xterm->line_start, "\r");
    EXPECT_EQ(xterm->line_clear, "\x1b[K");
    EXPECT_FALSE(terminal_caps::line_controls("no-such-terminal-type", STDERR_FILENO));
    EXPECT_FALSE(terminal_caps::line_controls(nullptr, STDERR_FILENO));
}

}  // namespace
}  // namespace korvane::batch
