// One conversion between opened files, for every target: the input read
// straight from its descriptor, the output written to its descriptor as it
// comes (batch/descriptor_io.h), failures told as messages naming the file
// they concern (host_failure_message for the host's), the progress count
// completed and the output made final or removed. The modern targets (text,
// Markdown, HTML, RTF, DOCX, ODT) read the input whole with the WordStar
// document reader (a byte 26 inside a WordStar 5-7 block ends nothing); the
// record conversions are in batch/convert_records.h. The batch tool's file
// handling (opening, the pending output, the refusals) is convert_file's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "batch/convert_file.h"
#include "batch/descriptor_io.h"
#include "batch/options.h"
#include "batch/pending_output.h"
#include "batch/plan.h"
#include "convert/document/code_pages.h"
#include "convert/document/modern_writers.h"

namespace korvane::batch {

class TextCheck;

struct OpenedJob {
    const Job& job;
    int input_fd;                            // taken, closed here
    int output_fd;                           // the pending output's, else taken and closed here
    PendingOutput* pending;                  // committed or abandoned here; may be null
    std::atomic<std::uint64_t>* bytes_read;  // progress counter; may be null
    std::uint64_t input_size;                // of a regular input, else 0
    bool background;             // blocks transferred on threads of their own (see background_for)
    TextCheck* check = nullptr;  // shown the input's first bytes; may be null
    WorkerMemory* memory = nullptr;  // the worker's, lent to this conversion
    const IoHooks* hooks = nullptr;  // a test's; may be null
    bool opened_at_start = false;    // a regular input, opened here (see DescriptorSource)
};

// What a conversion does between the opened files: reads `source`, writes
// `sink` (which is finished after it), and adds its warnings to `outcome`.
// Failures are thrown.
using ConversionBody = std::function<void(ByteSource& source, ByteSink& sink, Outcome& outcome)>;

// `output_block`: the size of the blocks the output is written in.
Outcome convert_opened(const OpenedJob& opened, std::size_t output_block,
                       const ConversionBody& body);

// `page_language`: the HTML page's lang attribute; `code_page`: what the
// reader reads the bytes above 127 as (--codepage); `paper`: the PDF pages'.
Outcome convert_modern(const OpenedJob& opened, Target target, ModernKeep keep,
                       const std::string& page_language = "en", const CodePage& code_page = {},
                       Paper paper = Paper::letter);

// Whether the files of a conversion of an input of that size should
// transfer their blocks in the background: only for an input of many
// blocks, where the threads it may start cost little beside the file. A
// folder of small files goes faster without them, on one worker or many.
bool background_for(std::optional<std::uint64_t> input_size);

// The warning of a damaged WordStar 5-7 block, after the file's name.
std::string damaged_block_warning(std::uint64_t offset);

}  // namespace korvane::batch
