// The WordStar document reader of the modern targets: any WordStar document
// (3.x and 4 with their high-bit word ends, 5 to 7 with their 128-byte
// header, or without it, and symmetric 29 ... 29 blocks) or plain text
// (UTF-8, code page 437 or UTF-16), read as one stream
// of events: text runs in UTF-8, line ends, tabs, page breaks, print-control
// toggles, dot-command lines and notes. It knows nothing of the console or
// of file slots, and holds a fixed amount of memory whatever the input.
//
// What the events promise:
// - text() never holds a control character (a byte below 32 or 127, or
//   U+0080 to U+009F) and is valid UTF-8, each run whole characters;
//   spaces at a line end are left out, and the spaces that start a line
//   after a soft return too (the writer joins the two lines with one);
// - a soft space is a space, but that a run of blanks between two words
//   of a line a soft return ends is one space (or the spaces it holds);
// - a soft hyphen is resolved here: dropped inside a line, the reason for
//   LineEnd::soft_in_word at a soft return, a "-" before a hard return;
// - style() reports each toggle with the state it leaves;
// - a dot-command line (a "." in column 1, after a hard or a soft
//   return, then a command's name and the end of the line, a blank, a
//   control byte, a digit, a sign or a point) arrives as dot_line(), with
//   the command's name in lower case ("pl", "he", "ig"; "" for ".."), then
//   its text after the command (for comments: the comment; for headers and
//   footers: their text without the page-number mark "#", "\#" being a
//   "#", or with page_number() in its place where running lines are
//   wanted), without styles, then line_end(hard); a ".pa" line gives
//   page_break() first;
// - a note arrives as note_begin(), the note's own events, note_end(), at
//   the place of its reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/document/code_pages.h"

namespace korvane {

enum class LineEnd : std::uint8_t {
    soft,          // a soft return: the lines join with one space
    soft_in_word,  // a soft return inside a word (after a soft hyphen, or a
                   // hyphen with no space after it): the halves join
    hard,          // a hard return: the line ends here
};

// The spaces that stand between two lines that a line end joins: one,
// but none inside a word. The writers join the lines of a paragraph so (a
// note, one paragraph, at every line end), and the reader so where the
// writer does not want soft line ends.
constexpr std::size_t join_spaces(LineEnd end) {
    return end == LineEnd::soft_in_word ? 0 : 1;
}

enum class Style : std::uint8_t {
    bold,
    underline,
    italic,
    strikeout,
    double_strike,
    superscript,
    subscript,
};
inline constexpr int style_count = 7;

enum class NoteKind : std::uint8_t { footnote, endnote, annotation, comment };

enum class DotLine : std::uint8_t {
    command,  // formatting, page breaks, merge printing ...
    comment,  // ".." and ".ig"
    header,   // a header or footer (".he", ".h1" to ".h5", ".fo", ".f1" to ".f5")
};

enum class Generation : std::uint8_t { plain_text, wordstar_3_4, wordstar_5_7 };

class DocumentEvents {
public:
    virtual ~DocumentEvents() = default;
    virtual void text(std::string_view utf8) = 0;
    virtual void tab() = 0;
    virtual void line_end(LineEnd end) = 0;
    virtual void page_break() = 0;
    virtual void style(Style style, bool on) = 0;
    virtual void dot_line(DotLine kind, std::string_view command) = 0;
    virtual void note_begin(NoteKind kind) = 0;
    virtual void note_end() = 0;
    // Where a header's or footer's "#" stands, if running lines are wanted.
    virtual void page_number() {}
};

// Where the reader takes its bytes from. read() gives up to `most` bytes
// and 0 only at the end; a failure is thrown and goes through the reader.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::uint8_t* into, std::size_t most) = 0;

    // Reading ahead: start_read asks for up to `most` bytes into `into`,
    // which the caller leaves alone until finish_read gives how many came
    // (0 only at the end). A source may read them meanwhile, on a thread
    // of its own; this one reads them in finish_read.
    virtual void start_read(std::uint8_t* into, std::size_t most) {
        ahead_into_ = into;
        ahead_most_ = most;
    }
    virtual std::size_t finish_read() { return read(ahead_into_, ahead_most_); }

    // Starting over, for a reader that looks through a file before it
    // reads it: whether the source can give its bytes again from the first
    // (a regular file can, a pipe cannot), and doing so, with no read
    // under way; a failure is thrown.
    virtual bool can_restart() const { return false; }
    virtual void restart() {}

private:
    std::uint8_t* ahead_into_ = nullptr;
    std::size_t ahead_most_ = 0;
};

// What the file turned out to be, and the offset of its first damaged
// WordStar block (a 29 that frames no block in a WordStar 5-7 file), if any.
struct ReadSummary {
    Generation generation = Generation::plain_text;
    std::optional<std::uint64_t> damaged_at;
    std::uint64_t damaged_blocks = 0;  // the damaged places, damaged_at the first
    bool eight_bit_text = false;       // plain text that is not UTF-8, read in the code page
    // A WordStar 5-7 header's version byte: 0x50 for 5.0, 0x55 for 5.5,
    // 0x60 for 6.0, 0x70 for 7.0.
    std::optional<std::uint8_t> version;
};

// The file's kind from its first bytes (the reader looks at up to
// `recognition_bytes` of them). A byte-order mark makes plain text; the
// header (29, 125, ...) WordStar 5-7, and so do, without it, one whole
// block or two extended characters (27 x 28) where the high-bit word ends
// of WordStar 3 and 4 are missing; those word ends, or any other mark of
// WordStar (a soft return, a toggle, a soft hyphen, a dot command), make
// WordStar 3 or 4. Where the first bytes leave it open whether the file is
// WordStar 5-7, and the source can start over (a regular file), the reader
// looks on through the text for a block or the extended characters before
// it reads it; standard input from a pipe is told by its first bytes.
inline constexpr std::size_t recognition_bytes = std::size_t{64} << 10;
Generation recognise(std::span<const std::uint8_t> head, bool whole_file);

// The length of the WordStar 5-7 block at the start of `bytes` (its count
// + 3), when the block is whole there and its two counts and its two 29s
// agree; 0 otherwise.
std::size_t wordstar_block_length(std::span<const std::uint8_t> bytes);

// The events a reader of the document can do without, so that the reader
// need not stop for them: without soft line ends the two lines come as one
// text run with one space between them (none inside a word), as a writer
// that joins them would write them; without styles the toggles are read
// and dropped.
//
// Running lines are what a reader that sets headers and footers on pages
// wants beyond that: in a header or footer line, the blanks after the one
// that ends the command's name, which place the text on the page, and
// page_number() where "#" stands.
//
// Stored blanks are what a reader that prints the lines as the document
// stores them wants: every blank before a character as it stands, soft
// spaces and those that start a line after a soft return among them.
struct WantedEvents {
    bool soft_line_ends = true;
    bool styles = true;
    bool running_lines = false;
    bool stored_blanks = false;
};

// The reader's two input buffers, which a caller that reads one document
// after another may keep for the next (null until a reader fills them in).
struct ReaderBuffers {
    std::unique_ptr<std::uint8_t[]> blocks[2];
};

// Reads the whole source, sending its events. Text ends at the first byte
// 26 outside a block, or at the end of the source. `upper_half`: the
// characters of the bytes above 127 of plain text that is not UTF-8, of
// extended characters (27 x 28) and of WordStar 5-7 text
// (convert/document/code_pages.h); it must outlive the call. `buffers`, if not
// null, lends the reader its buffers.
ReadSummary read_document(ByteSource& source, DocumentEvents& events, WantedEvents wanted = {},
                          const UpperHalf& upper_half = code_page_437(),
                          ReaderBuffers* buffers = nullptr);

// A name (a file's, for a title) as valid text: its UTF-8 characters as
// they are and every other byte as its code page 437 character, as plain
// text is read, but each control character (a byte below 32 or 127, or
// U+0080 to U+009F) as U+FFFD, which shows that the name holds one there.
std::string name_as_text(std::string_view name);

}  // namespace korvane
