#include "batch/convert_records.h"

#include <algorithm>

#include "batch/descriptor_io.h"
#include "batch/unix_text.h"
#include "convert/conversions.h"

namespace korvane::batch {
namespace {

constexpr std::size_t largest_block = std::size_t{512} << 10;

}  // namespace

std::size_t input_block_for(std::optional<std::uint64_t> size) {
    constexpr std::uint64_t smallest = 4096;
    if (!size) return largest_block;
    // Room for the whole file and the record that completes it: one read.
    const std::uint64_t wanted = std::max(*size + 2 * record_size, smallest);
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, largest_block));
}

Outcome convert_records(const OpenedJob& opened, Target target, const Tables& tables,
                        EnhancementTable& toggles, bool lone_lf_ends_line) {
    WorkerMemory own;
    WorkerMemory& memory = opened.memory != nullptr ? *opened.memory : own;
    const std::size_t block =
        input_block_for(opened.input_size != 0 ? std::optional(opened.input_size) : std::nullopt);
    // The output is about as long as the input: its blocks are of the same size.
    return convert_opened(opened, block, [&](ByteSource& source, ByteSink& sink, Outcome&) {
        UnixTextSource unix_text(source);
        ByteSource& text = lone_lf_ends_line ? static_cast<ByteSource&>(unix_text) : source;
        SourceInput input(text, block, memory.input_blocks);
        BlockText output(sink, memory.output_block, block);
        // Empty, so that the conversions call nothing for each line.
        const LineWritten no_progress_marks;
        if (target == Target::wordstar) {
            dos_to_wordstar(input, output, tables.constants, no_progress_marks);
        } else {
            wordstar_to_ventura(input, output, tables.constants, tables.dot_commands, toggles,
                                no_progress_marks);
        }
        output.done();
    });
}

}  // namespace korvane::batch
