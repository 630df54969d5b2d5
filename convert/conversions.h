// The two conversions over file slots: they read the input slot (1) and
// write the output slot (2) of the file-slot layer, and know nothing of
// the console. "A line written" is reported through a callback, which the
// interactive program turns into the progress mark.
//
// Errors of the file slots escape as Error with the statement of the call
// that raised them attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "convert/tables.h"
#include "runtime/file_slots.h"

namespace korvane {

// The slots of a conversion; the file-name dialogue opens them.
inline constexpr int input_slot = 1;
inline constexpr int output_slot = 2;

// An empty one is not called.
using LineWritten = std::function<void()>;

// DOS text to WordStar: every line end inside a paragraph becomes a soft
// return; the callback runs once per hard return written inside the loop.
void dos_to_wordstar(FileSlots& slots, const ConstantStrings& constants,
                     const LineWritten& line_written);

// WordStar document to Ventura tagged text. `toggles` is the run's
// enhancement table; its toggle states are read and changed. The callback
// runs once per finished line written.
void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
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

// As above with another line memory, so that tests can reach the pieces
// with short lines, and with a choice of vector steps, so that they can
// try each on one machine.
void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written, std::size_t line_memory,
                         VectorSteps steps = VectorSteps::widest);

}  // namespace korvane
