#include "batch/convert_modern.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "batch/event_relay.h"
#include "batch/names_in_messages.h"
#include "batch/text_check.h"
#include "convert/document/modern_writers.h"
#include "runtime/error.h"

namespace korvane::batch {
namespace {

// With `background`, the next input block is read, and the last full
// output block written, on a thread of their own while the conversion works
// on the block in hand.
constexpr std::size_t block_size = std::size_t{512} << 10;
// A zip package comes in the library's blocks of 64 KiB, already packed:
// smaller output blocks do as well there, and keep the memory bounded.
constexpr std::size_t package_block_size = std::size_t{128} << 10;
// The relay's batches for the page layout.
constexpr std::size_t printed_batch = std::size_t{64} << 10;

// With `background`, the Markdown and HTML writers and the page layout work
// on a thread of their own (when one can be started) while the reader reads
// on, the layout with smaller batches, its pages taking memory too; the text
// writer has too little to do to be worth the relay's copy of the text,
// and a package's writer takes its memory for its own blocks.
ReadSummary convert_document(ByteSource& source, ByteSink& sink, const ModernOptions& options,
                             ModernMemory* lent, bool background) {
    const bool printed = is_printed(options.target);
    const bool relayed =
        options.target == ModernTarget::markdown || options.target == ModernTarget::html || printed;
    if (!background || !relayed) return convert_to_modern(source, sink, options, lent);
    ModernMemory own;
    ModernMemory& memory = lent != nullptr ? *lent : own;
    ModernConversion conversion(sink, options, memory);
    std::optional<EventRelay> relay;
    try {
        relay.emplace(conversion.events(), printed ? printed_batch : EventRelay::batch_size);
    } catch (const std::system_error&) {
        // No thread: the writer takes the events straight from the reader.
    }
    DocumentEvents& events = relay ? static_cast<DocumentEvents&>(*relay) : conversion.events();
    const ReadSummary summary =
        read_document(source, events, conversion.wanted(), options.upper_half, &memory.reader);
    if (relay) relay->finish();
    conversion.finish();
    return summary;
}

std::string title_of(const std::string& input) {
    if (input == standard_stream) return "standard input";
    const auto slash = input.rfind('/');
    return slash == std::string::npos ? input : input.substr(slash + 1);
}

ModernTarget modern_target(Target target) {
    switch (target) {
    case Target::markdown: return ModernTarget::markdown;
    case Target::html: return ModernTarget::html;
    case Target::docx: return ModernTarget::docx;
    case Target::odt: return ModernTarget::odt;
    case Target::rtf: return ModernTarget::rtf;
    case Target::printed: return ModernTarget::printed;
    case Target::pdf: return ModernTarget::pdf;
    default: return ModernTarget::text;
    }
}

// The message of a failure that the conversion threw, with the name of the
// file it concerns: a host failure says what the host met, in the words of
// host_failure_message; an error of the program's own is told in its words,
// about the output where it is the output's (a full disk), else the input.
std::string failure_message(const OpenedJob& opened) {
    const std::string in_name = display_name(opened.job.input, false);
    const std::string out_name = display_name(opened.job.output, true);
    try {
        throw;
    } catch (const HostFailure& failure) {
        return (failure.side == Side::input ? in_name : out_name) + ": " +
               host_failure_message(failure.error_number, failure.side == Side::input);
    } catch (const Error& e) {
        return (e.number() == error::disk_full ? out_name : in_name) + ": " +
               std::string(error_message(e.number()));
    } catch (const std::exception& e) {
        return in_name + ": " + e.what();
    }
}

// The source and sink a conversion is given: the descriptors' own, or
// what a test puts in their place.
struct Ends {
    Ends(const OpenedJob& opened, std::size_t output_block)
        : source(opened.input_fd, opened.bytes_read, opened.background, opened.check,
                 opened.opened_at_start),
          sink(opened.output_fd, opened.background, output_block) {
        if (opened.hooks != nullptr && opened.hooks->wrap_source) {
            wrapped_source = opened.hooks->wrap_source(source);
        }
        if (opened.hooks != nullptr && opened.hooks->wrap_sink) {
            wrapped_sink = opened.hooks->wrap_sink(sink);
        }
    }
    ByteSource& input() { return wrapped_source ? *wrapped_source : source; }
    ByteSink& output() { return wrapped_sink ? *wrapped_sink : sink; }

    DescriptorSource source;
    DescriptorSink sink;
    std::unique_ptr<ByteSource> wrapped_source;
    std::unique_ptr<ByteSink> wrapped_sink;
};

// Runs the conversion and makes its output final: true when it went
// through, else `outcome` has the message.
bool run(const OpenedJob& opened, std::size_t output_block, const ConversionBody& body,
         Outcome& outcome, std::uint64_t& read_total, int& out_fd) {
    try {
        Ends ends(opened, output_block);
        struct Count {
            DescriptorSource& source;
            std::uint64_t& total;
            ~Count() { total = source.total(); }
        } count{ends.source, read_total};
        body(ends.input(), ends.output(), outcome);
        ends.sink.finish();
        if (out_fd >= 0) {
            const int closed = ::close(out_fd);
            out_fd = -1;
            if (closed != 0 && errno != EINTR) throw HostFailure{Side::output, errno};
        }
        return true;
    } catch (...) {
        outcome.message = failure_message(opened);
        return false;
    }
}

}  // namespace

bool background_for(std::optional<std::uint64_t> input_size) {
    constexpr std::uint64_t smallest = 16 * std::uint64_t{block_size};
    return !input_size || *input_size >= smallest;
}

std::string damaged_block_warning(std::uint64_t offset) {
    return "damaged WordStar block at byte " + std::to_string(offset) + "; skipped";
}

Outcome convert_opened(const OpenedJob& opened, std::size_t output_block,
                       const ConversionBody& body) {
    Outcome outcome;
    std::uint64_t read_total = 0;
    // A pending output keeps its descriptor; any other is ours to close.
    int out_fd = opened.pending == nullptr ? opened.output_fd : -1;
    outcome.converted = run(opened, output_block, body, outcome, read_total, out_fd);
    if (out_fd >= 0) ::close(out_fd);
    ::close(opened.input_fd);
    // What was not read (all of it after a failure) still counts as done.
    if (opened.bytes_read != nullptr && read_total < opened.input_size) {
        opened.bytes_read->fetch_add(opened.input_size - read_total, std::memory_order_relaxed);
    }
    if (opened.pending != nullptr) {
        if (!outcome.converted) {
            opened.pending->abandon();
        } else if (const int error = opened.pending->commit(); error != 0) {
            outcome.converted = false;
            outcome.message =
                display_name(opened.job.output, true) + ": " + host_failure_message(error, false);
        }
    }
    return outcome;
}

Outcome convert_modern(const OpenedJob& opened, Target target, ModernKeep keep,
                       const std::string& page_language, const CodePage& code_page, Paper paper) {
    ModernOptions options;
    options.paper = paper;
    options.target = modern_target(target);
    options.keep_comments = keep.comments;
    options.keep_headers = keep.headers;
    options.title = title_of(opened.job.input);
    options.language = page_language;
    options.upper_half = code_page.upper_half;
    options.generator = "korvane-convert " KORVANE_VERSION;
    const bool package = target == Target::docx || target == Target::odt;
    ModernMemory* memory = opened.memory != nullptr ? &opened.memory->modern : nullptr;
    return convert_opened(
        opened, package ? package_block_size : block_size,
        [&](ByteSource& source, ByteSink& sink, Outcome& outcome) {
            const ReadSummary summary =
                convert_document(source, sink, options, memory, opened.background);
            if (summary.damaged_at) {
                outcome.warnings.push_back(display_name(opened.job.input, false) + ": " +
                                           damaged_block_warning(*summary.damaged_at));
            }
        });
}

}  // namespace korvane::batch
