// Any file bytes through the WordStar document reader and each modern
// writer: each text run of the reader must be valid UTF-8 without any
// control character; the output must be valid UTF-8 without control
// characters other than tab, line feed and form feed; HTML must close its
// tags in order and escape its text, Markdown must pair its markers in
// every paragraph and, rendered by a CommonMark renderer (libcmark), show
// the words of the text target's output of the same file; the output must
// not depend on the pieces the input is read in, nor on whether the writer
// takes the reader's events on a thread of its own (the batch tool's
// EventRelay), and must stay within a fixed multiple of the input's size.
// Behind 64 KiB of plain text, where the reader looks on through a file
// and reads it again, the pieces still change nothing (looked at where
// bits 3-7 are all set). DOCX and ODT must be whole packages whose XML
// parts are all well-formed. And every file also goes to RTF, which must be
// one well-formed group of 7-bit RTF (balanced braces, whole control
// words), the same whatever the pieces; and to the printed pages, which
// must be valid UTF-8 text, the same whatever the pieces or the relay, each
// page of 66 lines where the file sets no page length or line height.
// fuzz/run.sh lets inputs grow past two of the reader's text runs (16 KiB
// each), so that characters meet the end of a run.
//
// Input layout: one byte (bits 0-1 the target: text, Markdown, HTML, DOCX and ODT;
// bit 2 comments and headers kept, and every event in the check of the
// text runs; bits 3-7 the piece size 1 + 37 * n), then the file.
#include <string>
#include <string_view>
#include <vector>

#include "batch/event_relay.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/markdown_rendering.h"
#include "tests/support/modern_properties.h"
#include "tests/support/modern_rig.h"
#include "tests/support/office_properties.h"

using namespace korvane;

namespace {

// The reader's text runs, each checked as it comes: the writers join them,
// so that their output would not show a run that ends inside a character.
class TextRunCheck final : public DocumentEvents {
public:
    explicit TextRunCheck(std::string_view file) : file_(file) {}
    void text(std::string_view run) override {
        const std::string failure = text_run_failure(run);
        if (!failure.empty()) fuzz::fail("a text run: " + failure, fuzz::codes(file_));
    }
    void tab() override {}
    void line_end(LineEnd) override {}
    void page_break() override {}
    void style(Style, bool) override {}
    void dot_line(DotLine, std::string_view) override {}
    void note_begin(NoteKind) override {}
    void note_end() override {}

private:
    std::string_view file_;
};

// The output of one target: its own properties, the same whatever the
// pieces, the relay or the reader's joined lines, and of bounded size.
void check_target(std::string_view file, ModernTarget target, bool keep, std::size_t piece) {
    const Converted whole =
        convert_modern_bytes(file, target, keep, std::size_t{1} << 20, false, keep);
    const bool package = target == ModernTarget::docx || target == ModernTarget::odt;
    const std::string failure =
        package
            ? office_package_failure(
                  whole.output, target == ModernTarget::docx ? OfficeKind::docx : OfficeKind::odt)
            : modern_property_failure(whole.output, target);
    if (!failure.empty()) fuzz::fail(failure, fuzz::codes(file));
    if (target == ModernTarget::markdown) {
        const Converted text =
            convert_modern_bytes(file, ModernTarget::text, keep, std::size_t{1} << 20, false, keep);
        const std::string rendering = markdown_rendering_failure(whole.output, text.output);
        if (!rendering.empty()) fuzz::fail(rendering, fuzz::codes(file));
    }
    const Converted pieces = convert_modern_bytes(file, target, keep, piece, false, keep);
    fuzz::check(pieces.output == whole.output, "the output depends on the pieces of the input");
    fuzz::check(pieces.summary.damaged_at == whole.summary.damaged_at,
                "the damage found depends on the pieces of the input");
    // A package's fixed parts take some kilobytes, deflated.
    fuzz::check(whole.output.size() <= 64 * file.size() + (package ? 65536 : 4096),
                "the output grew without bound");
    {
        PieceSource relayed_source(file, piece);
        StringSink relayed;
        ModernMemory memory;
        const ModernOptions options = modern_options(target, keep, false, keep);
        ModernConversion conversion(relayed, options, memory);
        batch::EventRelay relay(conversion.events());
        read_document(relayed_source, relay, conversion.wanted(), options.upper_half,
                      &memory.reader);
        relay.finish();
        conversion.finish();
        fuzz::check(relayed.text == whole.output, "the output depends on the relay");
    }
    const Converted plain = convert_modern_bytes(file, target, keep, piece, true, keep);
    if (plain.output != whole.output) {
        fuzz::fail("the reader's joined lines differ from the writer's", fuzz::codes(file));
    }
}

void check_rtf(std::string_view file, bool keep, std::size_t piece) {
    const Converted rtf = convert_modern_bytes(file, ModernTarget::rtf, keep, std::size_t{1} << 20);
    const std::string rtf_problem = rtf_failure(rtf.output);
    if (!rtf_problem.empty()) fuzz::fail("RTF: " + rtf_problem, fuzz::codes(file));
    fuzz::check(convert_modern_bytes(file, ModernTarget::rtf, keep, piece).output == rtf.output,
                "the RTF depends on the pieces of the input");
    fuzz::check(rtf.output.size() <= 64 * file.size() + 4096, "the RTF grew without bound");
}

void check_printed(std::string_view file, std::size_t piece) {
    const Converted pages = convert_modern_bytes(file, ModernTarget::printed);
    const std::string problem = modern_property_failure(pages.output, ModernTarget::printed);
    if (!problem.empty()) fuzz::fail("printed: " + problem, fuzz::codes(file));
    fuzz::check(
        convert_modern_bytes(file, ModernTarget::printed, false, piece).output == pages.output,
        "the printed pages depend on the pieces of the input");
    {
        PieceSource source(file, piece);
        StringSink relayed;
        ModernMemory memory;
        const ModernOptions options = modern_options(ModernTarget::printed);
        ModernConversion conversion(relayed, options, memory);
        batch::EventRelay relay(conversion.events());
        read_document(source, relay, conversion.wanted(), options.upper_half, &memory.reader);
        relay.finish();
        conversion.finish();
        fuzz::check(relayed.text == pages.output, "the printed pages depend on the relay");
    }
    // A page length of its own changes the rows, and so do lines shorter
    // than a row (.lh), which take a row each.
    const auto lower = [](char c) { return static_cast<char>(c | 32); };
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        const char a = lower(file[i]);
        const char b = lower(file[i + 1]);
        if (a == 'p' && b == 'l') return;
        if (a == 'l' && b == 'h') return;
    }
    std::size_t rows = 0;
    for (const char c : pages.output) {
        if (c == '\n') ++rows;
        if (c == 12) {
            fuzz::check(rows == 66, "a page that is not 66 lines long");
            rows = 0;
        }
    }
    fuzz::check(rows == 66, "a last page that is not 66 lines long");
}

// The file behind 64 KiB of plain text, where the reader looks on through
// it and reads it again.
void check_behind_plain_text(std::string_view file, bool keep, std::size_t piece) {
    std::string behind;
    while (behind.size() < recognition_bytes) behind += "Plain words before the file.\r\n";
    behind += file;
    const Converted far =
        convert_modern_bytes(behind, ModernTarget::text, keep, std::size_t{1} << 20, false, keep);
    const std::string far_failure = modern_property_failure(far.output, ModernTarget::text);
    if (!far_failure.empty()) fuzz::fail(far_failure, fuzz::codes(file));
    // Pieces of a few bytes would make the 64 KiB slow to gather.
    const std::size_t far_piece = 4096 + piece;
    fuzz::check(
        convert_modern_bytes(behind, ModernTarget::text, keep, far_piece, false, keep).output ==
            far.output,
        "behind 64 KiB the output depends on the pieces of the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    const ModernTarget targets[] = {ModernTarget::text, ModernTarget::markdown, ModernTarget::html,
                                    ModernTarget::docx};
    const bool keep = (mode & 4) != 0;
    const std::size_t piece = 1 + 37 * std::size_t{static_cast<std::uint8_t>(mode >> 3)};

    // Every event, or as few as the text writer asks for (the longest runs).
    PieceSource source(file, piece);
    TextRunCheck runs(file);
    read_document(source, runs, WantedEvents{keep, keep});

    check_target(file, targets[mode & 3], keep, piece);
    if (targets[mode & 3] == ModernTarget::docx) check_target(file, ModernTarget::odt, keep, piece);
    check_rtf(file, keep, piece);
    check_printed(file, piece);
    // Behind 64 KiB: for the largest pieces only, since 64 KiB take time
    // here.
    if ((mode >> 3) == 31) check_behind_plain_text(file, keep, piece);
    return 0;
}
