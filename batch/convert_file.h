// One conversion of the batch: the input opened, the output opened (a
// pending temporary file, a stream, or standard output), then the
// conversion of the target between the two (batch/convert_modern.h), which
// makes the output final or removes it. Every failure comes back as a
// message naming the file it concerns; nothing is thrown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/descriptor_io.h"
#include "batch/options.h"
#include "batch/pending_output.h"
#include "batch/plan.h"
#include "convert/document/code_pages.h"
#include "convert/document/document_conversion.h"
#include "convert/document/modern_writers.h"
#include "convert/tables.h"
#include "convert/ventura/ventura_tables.h"

namespace korvane::batch {

// Built once at start and shared, read-only, by every worker; the toggle
// states of `enhancements` are only the starting states.
struct Tables {
    ConstantStrings constants;
    DotCommandTable dot_commands;
    EnhancementTable enhancements;
};

Tables load_tables();

// Lets a test put a source or a sink of its own between a conversion and
// its files (to make a read or a write fail, say); each must forward to
// the one it is given. Empty: the files directly.
struct IoHooks {
    std::function<std::unique_ptr<ByteSource>(ByteSource& input)> wrap_source;
    std::function<std::unique_ptr<ByteSink>(ByteSink& output)> wrap_sink;
};

// What one worker keeps from one conversion to the next: the blocks of the
// record conversions' input and output, the buffers of the reader and the
// writers of the modern targets, and the directory of its last output. A
// worker then faults in its memory once, not once a file.
struct WorkerMemory {
    CursorBlocks input_blocks;
    ByteBlock output_block;
    ModernMemory modern;
    OutputDirectory directory;
};

struct Context {
    std::atomic<std::uint64_t>* bytes_read = nullptr;  // progress counter
    TempRegistry* temps = nullptr;
    IoHooks hooks;
    // Called with each job between the survey and the opening of its
    // output, so that a test can change what the output name leads to in
    // between; empty: nothing.
    std::function<void(const Job&)> before_output_opens;
    // How each file is read and written, beyond its target.
    bool preserve = false;             // --preserve
    bool lone_lf_ends_line = false;    // --lf
    bool warnings = true;              // look for input that is not what the target expects
    std::string page_language = "en";  // --lang: the HTML page's
    CodePage code_page;                // --codepage: the modern targets' reader's
    Paper paper = Paper::letter;       // --paper: the PDF pages'
};

struct Outcome {
    bool converted = false;
    std::string message;                // "NAME: what went wrong" when it failed
    std::vector<std::string> warnings;  // "NAME: ..." told whether converted or not
    bool skipped = false;               // not run (-n, -u): neither converted nor failed
};

// `toggles` holds the enhancement states the conversion starts from and is
// left as the conversion left them. `memory`, if not null, lends the host
// blocks (one worker's, used by one conversion at a time).
// `keep`: what the modern targets keep (--comments, --headers).
Outcome convert_file(const Job& job, const Survey& survey, Target target, const Tables& tables,
                     EnhancementTable& toggles, const Context& context,
                     WorkerMemory* memory = nullptr, ModernKeep keep = {});

}  // namespace korvane::batch
