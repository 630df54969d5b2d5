// The document conversion: a WordStar document (or plain text), read by
// the WordStar document reader, written as plain text, Markdown or HTML in
// UTF-8 with LF line ends, or as a DOCX, ODT or RTF document, or laid out
// on pages as WordStar prints them (text pages, PDF). One writer
// per target renders the reader's events (convert/document/modern_writers.h
// says where each is); what they share (which lines and notes are kept,
// where paragraphs and line breaks fall, which styles are open) is decided
// once, in the writers' common part. Memory stays bounded: notes kept for
// the end of the document go to a temporary file once they outgrow a
// buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert/document/byte_sink.h"
#include "convert/document/pdf_pages.h"
#include "convert/document/printed_page.h"
#include "convert/document/wordstar_reader.h"

namespace korvane {

// docx and odt are zip packages (convert/document/office_writer.h), the others text
// (rtf in 7-bit ASCII). printed and pdf are the pages as WordStar prints them
// (convert/document/page_layout.h): as text pages, or as a PDF document.
enum class ModernTarget : std::uint8_t { text, markdown, html, docx, odt, rtf, printed, pdf };

inline constexpr bool is_printed(ModernTarget target) {
    return target == ModernTarget::printed || target == ModernTarget::pdf;
}

struct ModernOptions {
    ModernTarget target = ModernTarget::text;
    bool keep_comments = false;   // comment lines and comment/annotation notes, marked
    bool keep_headers = false;    // header and footer lines, each a paragraph where it is set
    std::string title;            // the HTML page's, DOCX's, ODT's or PDF's: a file name's bytes
    std::string language = "en";  // the HTML page's lang attribute
    std::string generator;        // the page's or the package's generator (none if empty)
    // The characters of the bytes above 127 (read_document's upper_half).
    UpperHalf upper_half = code_page_437();
    Paper paper = Paper::letter;  // pdf's
    // The reader sends every event, soft line ends and toggles included,
    // instead of joining lines and dropping toggles itself where the
    // writer would: the plain way, for tests to compare with the usual one.
    bool all_events = false;
};

// What conversions run one after another (a worker's) keep from one to the
// next: the reader's buffers and the writers', so that a small file
// neither allocates nor faults in memory of its own. Lent to one conversion
// at a time; its contents are whatever the last one left.
struct ModernMemory {
    ReaderBuffers reader;
    ByteBlock body;    // the output on its way to the sink
    ByteBlock notes;   // the notes kept for the end of the document
    ByteBlock held;    // HTML: lines held until it is known how they are set
    ByteBlock spaced;  // a text with the spaces before it
};

// `memory`, if not null, lends the conversion its buffers.
ReadSummary convert_to_modern(ByteSource& source, ByteSink& sink, const ModernOptions& options,
                              ModernMemory* memory = nullptr);

// The same in its steps, for a caller that carries the reader's events to
// the writer itself (to a thread of their own, say): the writer starts the
// document, takes the events that read_document(source, events, wanted(),
// options.upper_half, &memory.reader) sends to events(), and ends the
// document in finish().
class ModernConversion {
public:
    ModernConversion(ByteSink& sink, const ModernOptions& options, ModernMemory& memory);
    ~ModernConversion();
    ModernConversion(const ModernConversion&) = delete;
    ModernConversion& operator=(const ModernConversion&) = delete;

    DocumentEvents& events() { return *writer_; }
    // The events that the writer needs from the reader.
    WantedEvents wanted() const { return wanted_; }
    void finish();

private:
    ModernOptions options_;  // the writer's, for as long as it writes
    // The printed targets: where the page layout (writer_) sends its pages.
    std::unique_ptr<PrintedPages> pages_;
    std::unique_ptr<DocumentEvents> writer_;
    WantedEvents wanted_;
};

}  // namespace korvane
