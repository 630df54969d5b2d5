// The modern targets: a WordStar document (or plain text), read by the
// WordStar document reader, written as plain text, Markdown or HTML in
// UTF-8 with LF line ends. One writer per target renders the reader's
// events; what the three share (which lines and notes are kept, where
// paragraphs and line breaks fall, which styles are open) is decided once,
// in the writers' common part. Memory stays bounded: notes kept for the
// end of the document go to a temporary file once they outgrow a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/wordstar_reader.h"

namespace korvane {

enum class ModernTarget : std::uint8_t { text, markdown, html, rtf };

struct ModernOptions {
    ModernTarget target = ModernTarget::text;
    bool keep_comments = false;   // comment lines and comment/annotation notes, marked
    bool keep_headers = false;    // header and footer lines, each a paragraph where it is set
    std::string title;            // the HTML page's: a file name's bytes, made text there
    std::string language = "en";  // the HTML page's lang attribute
    std::string generator;        // the HTML page's generator (none if empty)
    // The reader sends every event, soft line ends and toggles included,
    // instead of joining lines and dropping toggles itself where the
    // writer would: the plain way, for tests to compare with the usual one.
    bool all_events = false;
};

// Where the converted bytes go. write() throws on failure.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
    // Writes `bytes` and leaves it empty; a sink that keeps buffers of its
    // own may take the string's memory and give back another's.
    virtual void take(std::string& bytes) {
        write(bytes);
        bytes.clear();
    }
};

ReadSummary convert_to_modern(ByteSource& source, ByteSink& sink, const ModernOptions& options);

}  // namespace korvane
