// Any file bytes through the WordStar document reader and each modern
// writer: each text run of the reader must be valid UTF-8 without any
// control character; the output must be valid UTF-8 without control
// characters other than tab, line feed and form feed; HTML must close its
// tags in order and escape its text, Markdown must pair its markers in
// every paragraph; the output must not depend on the pieces the input is
// read in, and must stay within a fixed multiple of the input's size. And
// every file also goes to RTF, which must be one well-formed group of 7-bit
// RTF (balanced braces, whole control words), the same whatever the pieces.
// fuzz/run.sh lets inputs grow past two of the reader's text runs (16 KiB
// each), so that characters meet the end of a run.
//
// Input layout: one byte (bits 0-1 the target: text, Markdown, HTML, HTML;
// bit 2 comments and headers kept, and every event in the check of the
// text runs; bits 3-7 the piece size 1 + 37 * n), then the file.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tests/support/modern_properties.h"
#include "tests/support/modern_rig.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    const ModernTarget targets[] = {ModernTarget::text, ModernTarget::markdown, ModernTarget::html,
                                    ModernTarget::html};
    const ModernTarget target = targets[mode & 3];
    const bool keep = (mode & 4) != 0;
    const std::size_t piece = 1 + 37 * std::size_t{static_cast<std::uint8_t>(mode >> 3)};

    // Every event, or as few as the text writer asks for (the longest runs).
    PieceSource source(file, piece);
    TextRunCheck runs(file);
    read_document(source, runs, WantedEvents{keep, keep});

    const Converted whole =
        convert_modern_bytes(file, target, keep, std::size_t{1} << 20, false, keep);
    const std::string failure = modern_property_failure(whole.output, target);
    if (!failure.empty()) fuzz::fail(failure, fuzz::codes(file));
    const Converted pieces = convert_modern_bytes(file, target, keep, piece, false, keep);
    fuzz::check(pieces.output == whole.output, "the output depends on the pieces of the input");
    fuzz::check(pieces.summary.damaged_at == whole.summary.damaged_at,
                "the damage found depends on the pieces of the input");
    fuzz::check(whole.output.size() <= 64 * file.size() + 4096, "the output grew without bound");
    const Converted plain = convert_modern_bytes(file, target, keep, piece, true, keep);
    if (plain.output != whole.output) {
        fuzz::fail("the reader's joined lines differ from the writer's", fuzz::codes(file));
    }

    const Converted rtf = convert_modern_bytes(file, ModernTarget::rtf, keep, std::size_t{1} << 20);
    const std::string rtf_problem = rtf_failure(rtf.output);
    if (!rtf_problem.empty()) fuzz::fail("RTF: " + rtf_problem, fuzz::codes(file));
    fuzz::check(convert_modern_bytes(file, ModernTarget::rtf, keep, piece).output == rtf.output,
                "the RTF depends on the pieces of the input");
    fuzz::check(rtf.output.size() <= 64 * file.size() + 4096, "the RTF grew without bound");
    return 0;
}
