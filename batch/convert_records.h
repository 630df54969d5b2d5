// One conversion to a record target (--to wordstar, --to ventura): the
// interactive program's own conversion, reading the input through a cursor
// over its blocks and writing the output closed as a record file is
// (batch/descriptor_io.h), so that its bytes are those the interactive
// program writes. The rest is convert_opened's, as for the modern targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "batch/convert_file.h"
#include "batch/convert_modern.h"
#include "batch/options.h"

namespace korvane::batch {

// `toggles`: the enhancement states the conversion starts from, left as
// it leaves them. `lone_lf_ends_line`: the input is Unix text (--lf).
Outcome convert_records(const OpenedJob& opened, Target target, const Tables& tables,
                        EnhancementTable& toggles, bool lone_lf_ends_line);

// The blocks the input is read in, for an input of `size` bytes: 512 KiB,
// or less for a small file, whose block then need not be larger than it.
std::size_t input_block_for(std::optional<std::uint64_t> size);

}  // namespace korvane::batch
