// One conversion to a modern target (text, Markdown, HTML, RTF): the input read
// straight from its descriptor by the WordStar document reader, whole (a
// byte 26 inside a WordStar 5-7 block ends nothing), and the output written
// as it comes, without records. The batch tool's file handling (opening,
// the pending output, the refusals) is convert_file's; this is its other
// half for these targets.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "batch/convert_file.h"
#include "batch/options.h"
#include "batch/pending_output.h"
#include "batch/plan.h"
#include "convert/document/code_pages.h"
#include "convert/document/modern_writers.h"

namespace korvane::batch {

class TextCheck;

struct ModernJob {
    const Job& job;
    int input_fd;                            // taken, closed here
    int output_fd;                           // the pending output's, else taken and closed here
    PendingOutput* pending;                  // committed or abandoned here; may be null
    std::atomic<std::uint64_t>* bytes_read;  // progress counter; may be null
    std::uint64_t input_size;                // of a regular input, else 0
    bool background;             // blocks transferred on threads of their own (see background_for)
    TextCheck* check = nullptr;  // shown the input's first bytes; may be null
    ModernMemory* memory = nullptr;       // the worker's, lent to this conversion
    PaperSize paper = PaperSize::letter;  // the PDF pages'
};

// `page_language`: the HTML page's lang attribute; `code_page`: what the
// reader reads the bytes above 127 as (--codepage).
Outcome convert_modern(const ModernJob& job, Target target, ModernKeep keep,
                       const std::string& page_language = "en", const CodePage& code_page = {});

// The warning of a damaged WordStar 5-7 block, after the file's name.
std::string damaged_block_warning(std::uint64_t offset);

}  // namespace korvane::batch
