// korvane-convert --info: what each FILE is, told as one JSON object a line
// (JSON Lines) and never written to a file: its format, the version its
// WordStar 5-7 header gives, its size, the words, paragraphs and notes of
// its text, its damaged blocks and the warnings a conversion would give.
// Each file is read once, by the WordStar document reader (with the soft
// line ends and styles it need not stop for left out), its first bytes
// also looked at by the batch tool's text check.
//
// The counts are those of the text that --to text writes:
// - words: runs of characters other than the blank, in the text and in
//   its footnotes and endnotes (a tab, a line end or a page break ends a
//   word; a soft return inside a word joins its halves);
// - paragraphs: lines of the body that hold a word, a line being what a
//   hard return, a page break or the end of the text ends (soft returns
//   join lines), as a WordStar paragraph ends in a hard return; in a plain
//   text, its lines with words in them;
// - notes: footnotes and endnotes; comments: comment lines (".." and
//   ".ig") and comment and annotation notes, which --to text leaves out
//   unless --comments is given.
// Dot-command lines and what is left out with them count for nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/plan.h"
#include "convert/document/code_pages.h"
#include "convert/document/wordstar_reader.h"

namespace korvane::batch {

enum class FileFormat : std::uint8_t {
    wordstar_3_4,
    wordstar_5_7,
    text_utf8,   // ASCII too
    text_8bit,   // 8-bit text that is not UTF-8, read in the code page given
    text_utf16,  // begins with a UTF-16 byte-order mark
    binary,      // bytes 0 where text has none (the text check's rule)
};

// "wordstar-3-4", "wordstar-5-7", "text-utf8", "text-cp437" (with the
// number of the code page it was read in), "text-utf16", "binary".
std::string format_name(FileFormat format, int code_page = 437);

struct FileInfo {
    FileFormat format = FileFormat::text_utf8;
    int code_page = 437;                 // what 8-bit text was read as
    std::optional<std::string> version;  // "7.0": a WordStar 5-7 header's
    std::uint64_t bytes = 0;             // the whole file's
    std::uint64_t words = 0;
    std::uint64_t paragraphs = 0;
    std::uint64_t notes = 0;
    std::uint64_t comments = 0;
    std::uint64_t damaged_blocks = 0;
    // The findings a conversion would tell, without the file's name.
    std::vector<std::string> warnings;
};

// Reads all of `source` (through its end, past any end-of-text byte, when
// `size` is not known). `lone_lf_ends_line`: --lf, which takes away the
// warning about Unix line ends.
// `code_page`: what the bytes above 127 are read as (--codepage).
FileInfo examine(ByteSource& source, std::optional<std::uint64_t> size, bool lone_lf_ends_line,
                 const CodePage& code_page = {});

// `bytes` as a JSON string, quotes included. JSON text is UTF-8: what is
// UTF-8 is kept, and each byte that is not is read as its code page 437
// character, as a DOS name means it. Control characters (C0, DEL and C1)
// are written \u00XX, '"' and '\' with a backslash.
std::string json_string(std::string_view bytes);

// The line of one file, with its newline:
// {"file":...,"format":...,"version":...,"bytes":N,...,"warnings":[...]}.
// "file_bytes" (the name's bytes in hexadecimal) follows "file" when the
// name is not UTF-8, so that a script can tell the exact name; "version"
// is there only when the file has one.
std::string info_line(std::string_view file, const FileInfo& info);

struct InfoSettings {
    unsigned workers = 1;  // at least 1
    bool lone_lf_ends_line = false;
    CodePage code_page;  // --codepage
};

// What a run hands on, in the order of the jobs whatever -j, never from
// two threads at once: each file's line, or the message of a file that
// could not be read ("NAME: what went wrong", in a conversion's words).
// When `line` returns false the lines cannot go anywhere: the run stops.
struct InfoOutput {
    std::function<bool(std::string_view line)> line;
    std::function<void(const std::string& message)> failure;
};

// Reports on the inputs of `jobs` (their outputs are not used), reading
// them on up to settings.workers threads; returns how many could not be
// read.
std::size_t report_on_files(const std::vector<Job>& jobs, const InfoSettings& settings,
                            const InfoOutput& output);

}  // namespace korvane::batch
