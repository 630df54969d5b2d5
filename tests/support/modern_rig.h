// The modern conversions in memory: a source that gives its bytes in
// pieces of a chosen size (so that every construct meets a piece boundary
// somewhere), a sink that keeps what is written, and builders for the
// structures of WordStar 5-7 files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/document/modern_writers.h"

namespace korvane {

// It starts over as a regular file does, unless it is made a pipe.
class PieceSource final : public ByteSource {
public:
    PieceSource(std::string_view bytes, std::size_t piece, bool pipe = false)
        : bytes_(bytes), piece_(piece), pipe_(pipe) {}
    std::size_t read(std::uint8_t* into, std::size_t most) override {
        const std::size_t n = std::min({most, piece_, bytes_.size() - at_});
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        read_ += n;
        return n;
    }
    bool can_restart() const override { return !pipe_; }
    void restart() override { at_ = 0; }

    // Bytes given, over every start.
    std::size_t bytes_read() const { return read_; }

private:
    std::string_view bytes_;
    std::size_t piece_;
    bool pipe_;
    std::size_t at_ = 0;
    std::size_t read_ = 0;
};

class StringSink final : public ByteSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

struct Converted {
    std::string output;
    ReadSummary summary;
};

// The input read in pieces of `piece` bytes (as a pipe's, which cannot
// start over, when `pipe`); `memory` (may be null) lent.
inline Converted convert_modern_with(std::string_view input, const ModernOptions& options,
                                     std::size_t piece = std::size_t{1} << 20,
                                     ModernMemory* memory = nullptr, bool pipe = false) {
    PieceSource source(input, piece, pipe);
    StringSink sink;
    Converted result;
    result.summary = convert_to_modern(source, sink, options, memory);
    result.output = std::move(sink.text);
    return result;
}

inline ModernOptions modern_options(ModernTarget target, bool keep_comments = false,
                                    bool all_events = false, bool keep_headers = false) {
    ModernOptions options;
    options.target = target;
    options.keep_comments = keep_comments;
    options.keep_headers = keep_headers;
    options.all_events = all_events;
    options.title = "TEST.WS";
    return options;
}

inline Converted convert_modern_bytes(std::string_view input, ModernTarget target,
                                      bool keep_comments = false,
                                      std::size_t piece = std::size_t{1} << 20,
                                      bool all_events = false, bool keep_headers = false,
                                      bool pipe = false) {
    return convert_modern_with(input,
                               modern_options(target, keep_comments, all_events, keep_headers),
                               piece, nullptr, pipe);
}

// WordStar 5-7 structures.
namespace ws {

inline std::string byte(int c) {
    return std::string(1, static_cast<char>(c));
}

inline std::string count(std::size_t n) {
    return byte(static_cast<int>(n & 255)) + byte(static_cast<int>(n >> 8));
}

// 1D, count, type, data, count, 1D: count is data + 4.
inline std::string block(int type, std::string_view data) {
    const std::size_t n = data.size() + 4;
    return byte(29) + count(n) + byte(type) + std::string(data) + count(n) + byte(29);
}

// A font tag: width and height (as a 12-point font has them), the
// typestyle, then the same three of the font before (Courier, 3).
inline std::string font(int typestyle) {
    return block(2, count(180) + count(240) + count(static_cast<std::size_t>(typestyle)) +
                        count(180) + count(240) + count(3));
}

// The 128-byte header of a WordStar 7 file.
inline std::string header() {
    std::string data(121, '\0');
    data[0] = 0x70;
    std::memcpy(&data[1], "LASERJET", 8);
    return block(0, data);
}

// A note (3 footnote, 4 endnote, 5 annotation, 6 comment): line count,
// number, numbering flag, then its text.
inline std::string note(int type, std::string_view text, int number = 1) {
    return block(type, byte(1) + byte(0) + count(static_cast<std::size_t>(number)) + byte(0x30) +
                           std::string(text));
}

inline std::string extended(int code) {
    return byte(27) + byte(code) + byte(28);
}

}  // namespace ws

}  // namespace korvane
