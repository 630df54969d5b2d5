// Shared by the fuzz targets: checks that libFuzzer sees as a crash (the
// reason and the bytes involved go to stderr first), and a plain reader of
// a disk file's text as the file slots must deliver it, worked out over the
// whole byte string at once instead of record by record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/end_of_text.h"

namespace korvane::fuzz {

inline constexpr std::size_t record_bytes = 128;
inline constexpr std::size_t line_limit = 255;

// Bytes as decimal codes, "65 66 13 10", cut after `limit` codes.
inline std::string codes(std::string_view bytes, std::size_t limit = 600) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        if (i != 0) out += ' ';
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n%.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool ok, std::string_view what) {
    if (!ok) fail(what);
}

inline void check_bytes(std::string_view actual, std::string_view expected, std::string_view what) {
    if (actual == expected) return;
    std::size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first])
        ++first;
    fail(what, "expected (" + std::to_string(expected.size()) + " bytes): " + codes(expected) +
                   "\nactual   (" + std::to_string(actual.size()) + " bytes): " + codes(actual) +
                   "\nfirst difference at byte " + std::to_string(first));
}

// The text of a disk file: its bytes, the last record completed with bytes
// 0, up to (not including) the first byte 26.
inline std::string file_text(std::string_view file) {
    std::string padded(file);
    padded.resize((file.size() + record_bytes - 1) / record_bytes * record_bytes, '\0');
    const std::size_t end = padded.find(static_cast<char>(end_of_text));
    return end == std::string::npos ? padded : padded.substr(0, end);
}

// What an output file holds once it is closed: the data, one byte 26, then
// bytes 0 up to a whole record.
inline std::string closed_output(std::string_view data) {
    std::string file(data);
    file += static_cast<char>(end_of_text);
    file.resize((file.size() + record_bytes - 1) / record_bytes * record_bytes, '\0');
    return file;
}

// The reading side of a disk input slot, done the simple way.
class TextReader {
public:
    explicit TextReader(std::string_view file) : text_(file_text(file)) {}

    // The end test.
    bool at_end() const { return pos_ >= text_.size(); }

    // A line read; nothing when its first fetch meets the end (error 62).
    std::optional<std::string> line() {
        if (at_end()) return std::nullopt;
        std::string out;
        bool after_10 = false;
        while (out.size() < line_limit && !at_end()) {
            const char b = text_[pos_++];
            if (b == 0) continue;  // skipped, and invisible to the 10, 13 rule
            if (b == 13 && !after_10) {
                if (!at_end() && text_[pos_] == 10) ++pos_;
                return out;
            }
            after_10 = b == 10;
            out += b;
        }
        return out;
    }

    // A byte read of one byte: 26 at and after the end.
    char byte() { return at_end() ? static_cast<char>(end_of_text) : text_[pos_++]; }
    // What byte() would give, left unread.
    char next() const { return at_end() ? static_cast<char>(end_of_text) : text_[pos_]; }

    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace korvane::fuzz
