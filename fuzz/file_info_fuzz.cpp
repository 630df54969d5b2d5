// Any file bytes and any file name through --info: what is told of a file
// must not depend on the pieces it is read in, and must stay within what
// the file holds; the file's line must be JSON text in UTF-8 from which the
// name comes back, whole (a UTF-8 name from "file", any other from
// "file_bytes").
//
// Input layout: one byte (the piece size, 1 + 13 * n), one byte (the
// length of the name, taken from the bytes after it, up to 255), then the
// file.
#include <string>
#include <string_view>

#include "batch/file_info.h"
#include "batch/names_in_messages.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/modern_rig.h"

using namespace korvane;
using namespace korvane::batch;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes a JSON string starting at `at` (its opening quote) stands for,
// with `at` moved past it; checks what a JSON reader would refuse.
std::string read_json_string(std::string_view line, std::size_t& at) {
    fuzz::check(at < line.size() && line[at] == '"', "a JSON string does not open with a quote");
    std::string bytes;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
        const auto c = static_cast<unsigned char>(line[at]);
        fuzz::check(c >= 32 && c != 127, "a control character stands unescaped in a string");
        if (c != '\\') {
            bytes += static_cast<char>(c);
            continue;
        }
        fuzz::check(++at < line.size(), "a string ends in a backslash");
        if (line[at] == '"' || line[at] == '\\') {
            bytes += line[at];
            continue;
        }
        fuzz::check(line.substr(at, 3) == "u00" && at + 4 < line.size(),
                    "an escape other than \\\", \\\\ and \\u00XX");
        const int high = hex_value(line[at + 3]);
        const int low = hex_value(line[at + 4]);
        fuzz::check(high >= 0 && low >= 0, "\\u00 not followed by two hexadecimal digits");
        const int code = high * 16 + low;
        fuzz::check(code < 32 || code >= 127, "a printable character escaped");
        if (code < 128) {
            bytes += static_cast<char>(code);
        } else {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 63));
        }
        at += 4;
    }
    fuzz::check(at < line.size(), "a string is not closed");
    ++at;
    return bytes;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length =
            static_cast<unsigned char>(text[i]) < 128 ? 1 : printable_character(text.substr(i));
        // C1 control characters are escaped, never written as they are.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool same_info(const FileInfo& a, const FileInfo& b) {
    return a.format == b.format && a.version == b.version && a.bytes == b.bytes &&
           a.words == b.words && a.paragraphs == b.paragraphs && a.notes == b.notes &&
           a.comments == b.comments && a.damaged_blocks == b.damaged_blocks &&
           a.warnings == b.warnings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + 13 * std::size_t{data[0]};
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string_view name = rest.substr(0, data[1]);
    const std::string_view file = rest.substr(name.size());

    PieceSource whole_source(file, std::size_t{1} << 20);
    const FileInfo whole = examine(whole_source, std::nullopt, false);
    PieceSource piece_source(file, piece);
    const FileInfo pieces = examine(piece_source, std::nullopt, false);
    if (!same_info(whole, pieces)) {
        fuzz::fail("what is told depends on the pieces of the file", fuzz::codes(file));
    }
    fuzz::check(whole.bytes == file.size(), "the bytes are not the file's size");
    fuzz::check(whole.words <= file.size(), "more words than bytes");
    fuzz::check(whole.paragraphs <= whole.words, "a paragraph without a word");
    fuzz::check(whole.damaged_blocks == 0 || whole.format == FileFormat::wordstar_5_7,
                "damage outside a WordStar 5-7 file");

    const std::string line = info_line(name, whole);
    fuzz::check(line.ends_with("]}\n") && line.find('\n') == line.size() - 1,
                "the line is not one line of one object");
    fuzz::check(valid_utf8(line.substr(0, line.size() - 1)), "the line is not UTF-8 text");
    std::size_t at = std::string_view("{\"file\":").size();
    fuzz::check(line.starts_with("{\"file\":"), "the line does not begin with the name");
    const std::string told = read_json_string(line, at);
    if (line.compare(at, 14, ",\"file_bytes\":") == 0) {
        at += 14;
        const std::string hex = read_json_string(line, at);
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1]));
        }
        fuzz::check(hex.size() == 2 * name.size(), "file_bytes is not two digits a byte");
        fuzz::check_bytes(bytes, name, "file_bytes does not give the name back");
        fuzz::check(told != name, "file_bytes beside a name that is told as it is");
    } else {
        fuzz::check_bytes(told, name, "the name does not come back from the line");
    }
    return 0;
}
