// The program's three conversions:
//
//   dos_to_wordstar       DOS text to a WordStar document
//   wordstar_to_ventura   a WordStar document to Ventura tagged text
//   convert_to_modern     a WordStar document (or plain text) to text,
//                         Markdown, HTML, RTF, DOCX or ODT: declared with
//                         its writers in convert/document/modern_writers.h,
//                         which this header does not include, so that the
//                         WordStar-to-Ventura filter, which includes it,
//                         stays apart from the document reader
//
// The first two read an InputCursor and write a TextSink
// (convert/conversion_io.h), and know nothing of the console. "A line
// written" is reported through a callback, which the interactive program
// turns into the progress mark. An error of the input or the output
// escapes as Error with the statement of the call that raised it attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "convert/conversion_io.h"
#include "convert/tables.h"
#include "convert/ventura/ventura_tables.h"

namespace korvane {

// An empty one is not called.
using LineWritten = std::function<void()>;

// DOS text to WordStar: every line end inside a paragraph becomes a soft
// return; the callback runs once per hard return written inside the loop.
void dos_to_wordstar(InputCursor& input, TextSink& output, const ConstantStrings& constants,
                     const LineWritten& line_written);

// The most bytes of one line that the WordStar-to-Ventura conversion holds
// in memory; longer lines go through in pieces (and through a temporary
// file where their form is still open), with the same output bytes. A
// document's lines are far shorter; the pieces of a line of any length
// cost a write of this size each, so more would only be memory kept.
inline constexpr std::size_t ventura_line_memory = std::size_t{256} << 10;

// Which vector steps the WordStar-to-Ventura conversion takes its common
// bytes with: the widest the processor has, the 16-byte ones that every
// processor here has, or one kind by name (where the processor lacks it,
// the widest it has below it); or none, which is the plain filter taking
// one byte after another. The same bytes come out, whichever.
enum class VectorSteps : std::uint8_t { widest, narrowest, avx2, avx512, none };

// The kinds that this processor has, narrowest first, so that tests can
// try each of them, and their names for messages.
std::vector<VectorSteps> vector_steps_here();
const char* vector_steps_name(VectorSteps steps);

// WordStar document to Ventura tagged text. `toggles` is the run's
// enhancement table; its toggle states are read and changed. The callback
// runs once per finished line written. Tests choose another line memory,
// to reach the pieces with short lines, and the vector steps, to try each
// on one machine.
void wordstar_to_ventura(InputCursor& input, TextSink& output, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written,
                         std::size_t line_memory = ventura_line_memory,
                         VectorSteps steps = VectorSteps::widest);

}  // namespace korvane
