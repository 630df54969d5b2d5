// A record conversion the batch tool's way, in memory: the input read in
// pieces of a chosen size (so that every construct meets a piece boundary
// somewhere) through the batch tool's input cursor, in blocks of a chosen
// size, and the output gathered and closed by its text sink, as the batch
// tool writes it to a file: the closing 26 and the 0 filler included.
#pragma once

#include <string>
#include <string_view>

#include "batch/descriptor_io.h"
#include "convert/conversions.h"
#include "tests/support/modern_rig.h"

namespace korvane {

// `convert(input, output)` runs the conversion.
template <class Convert>
std::string through_batch(std::string_view input, std::size_t piece, std::size_t block,
                          const Convert& convert) {
    PieceSource source(input, piece, true);
    StringSink sink;
    batch::CursorBlocks blocks;
    ByteBlock gathered;
    batch::SourceInput cursor(source, block, blocks);
    batch::BlockText text(sink, gathered, block);
    convert(static_cast<InputCursor&>(cursor), static_cast<TextSink&>(text));
    text.done();
    return sink.text;
}

}  // namespace korvane
