#include "batch/convert_modern.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "batch/descriptor_source.h"
#include "batch/event_relay.h"
#include "batch/names_in_messages.h"
#include "batch/text_check.h"
#include "convert/document/modern_writers.h"
#include "platform/host/background_transfer.h"
#include "runtime/error.h"

namespace korvane::batch {
namespace {

enum class Side : std::uint8_t { input, output };

struct HostFailure {
    Side side;
    int error_number;
};

// With `background`, the next input block is read, and the last full
// output block written, on a thread of their own while the conversion works
// on the block in hand.
constexpr std::size_t block_size = std::size_t{512} << 10;
// A zip package comes in the library's blocks of 64 KiB, already packed:
// smaller output blocks do as well there, and keep the memory bounded.
constexpr std::size_t package_block_size = std::size_t{128} << 10;
// The relay's batches for the page layout.
constexpr std::size_t printed_batch = std::size_t{64} << 10;

// Writes the writer's blocks as they come, without copying them: each one
// straight to the descriptor, or, with `background`, on a thread of its
// own while the writer fills another (the block written before comes back
// to it empty). What comes in smaller pieces (the notes, a zip package)
// is gathered into blocks of `block` bytes first.
class DescriptorSink final : public ByteSink {
public:
    DescriptorSink(int fd, bool background, std::size_t block)
        : fd_(fd), background_(background), block_(block) {}

    void write(std::string_view bytes) override {
        gathered_.append(bytes);
        if (gathered_.size() >= block_) hand_on(gathered_);
    }

    void take(ByteBlock& bytes) override {
        if (!gathered_.empty()) hand_on(gathered_);
        hand_on(bytes);
    }

    // Writes what is left; a failure of any block is thrown here at the
    // latest.
    void finish() {
        if (!gathered_.empty()) hand_on(gathered_);
        settle();
    }

private:
    // Writes `bytes` and leaves the block empty.
    void hand_on(ByteBlock& bytes) {
        if (!background_) {
            int error = 0;
            write_fully(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                        error);
            bytes.clear();
            if (error != 0) throw HostFailure{Side::output, error};
            return;
        }
        settle();
        taken_.swap(bytes);
        bytes.clear();
        transfer_.start(BackgroundTransfer::Kind::write, fd_,
                        reinterpret_cast<std::uint8_t*>(taken_.data()), taken_.size());
    }

    void settle() {
        if (!transfer_.busy()) return;
        const BackgroundTransfer::Outcome outcome = transfer_.wait();
        if (outcome.error != 0) throw HostFailure{Side::output, outcome.error};
    }

    int fd_;
    bool background_;
    std::size_t block_;
    ByteBlock gathered_;  // the pieces written since the last block
    ByteBlock taken_;     // a block taken whole, while it is written
    BackgroundTransfer transfer_;
};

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

std::string describe(int error_number) {
    if (error_number == ENOSPC || error_number == EDQUOT) {
        return std::string(error_message(error::disk_full));
    }
    char buffer[128];
    return strerror_r(error_number, buffer, sizeof buffer);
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

ModernOptions options_for(const ModernJob& modern, Target target, ModernKeep keep,
                          const std::string& page_language, const CodePage& code_page) {
    ModernOptions options;
    options.target = modern_target(target);
    options.keep_comments = keep.comments;
    options.keep_headers = keep.headers;
    options.title = title_of(modern.job.input);
    options.language = page_language;
    options.upper_half = code_page.upper_half;
    options.generator = "korvane-convert " KORVANE_VERSION;
    options.paper = modern.paper;
    return options;
}

}  // namespace

std::string damaged_block_warning(std::uint64_t offset) {
    return "damaged WordStar block at byte " + std::to_string(offset) + "; skipped";
}

Outcome convert_modern(const ModernJob& modern, Target target, ModernKeep keep,
                       const std::string& page_language, const CodePage& code_page) {
    const std::string in_name = display_name(modern.job.input, false);
    const std::string out_name = display_name(modern.job.output, true);
    const ModernOptions options = options_for(modern, target, keep, page_language, code_page);

    Outcome outcome;
    std::uint64_t read_total = 0;
    // A pending output keeps its descriptor; any other is ours to close.
    int out_fd = modern.pending == nullptr ? modern.output_fd : -1;
    try {
        DescriptorSource source(modern.input_fd, modern.bytes_read, modern.background,
                                modern.check);
        const bool package = target == Target::docx || target == Target::odt;
        DescriptorSink sink(modern.output_fd, modern.background,
                            package ? package_block_size : block_size);
        const ReadSummary summary = [&] {
            struct Count {
                DescriptorSource& source;
                std::uint64_t& total;
                ~Count() { total = source.total(); }
            } count{source, read_total};
            return convert_document(source, sink, options, modern.memory, modern.background);
        }();
        sink.finish();
        if (summary.damaged_at) {
            outcome.warnings.push_back(in_name + ": " + damaged_block_warning(*summary.damaged_at));
        }
        if (out_fd >= 0) {
            const int closed = ::close(out_fd);
            out_fd = -1;
            if (closed != 0 && errno != EINTR) throw HostFailure{Side::output, errno};
        }
        outcome.converted = true;
    } catch (const HostFailure& failure) {
        outcome.message = (failure.side == Side::input ? in_name : out_name) + ": " +
                          describe(failure.error_number);
    } catch (const InputFailure& failure) {
        outcome.message = in_name + ": " + describe(failure.error_number);
    } catch (const std::exception& e) {
        outcome.message = in_name + ": " + e.what();
    }
    if (out_fd >= 0) ::close(out_fd);
    ::close(modern.input_fd);
    // What was not read (all of it after a failure) still counts as done.
    if (modern.bytes_read != nullptr && read_total < modern.input_size) {
        modern.bytes_read->fetch_add(modern.input_size - read_total, std::memory_order_relaxed);
    }
    if (modern.pending != nullptr) {
        if (!outcome.converted) {
            modern.pending->abandon();
        } else if (const int error = modern.pending->commit(); error != 0) {
            outcome.converted = false;
            outcome.message = out_name + ": " + describe(error);
        }
    }
    return outcome;
}

}  // namespace korvane::batch
