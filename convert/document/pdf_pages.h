// The PDF target of the printed pages: each page the layout hands on is
// drawn on a sheet of letter or A4 paper (in points, 1/72 inch, from the
// sheet's top-left corner) as WordStar's printer would put it there, at
// fixed pitch: column c at c/10 inch from the left edge, a line at the sum
// of the heights of the lines above it from the top edge, in a monospaced
// font found through fontconfig, with bold (and double strike as bold),
// underline, italics, strikeout, superscript and subscript drawn. The text
// of each page stays extractable, line by line in reading order; the file
// name is the document's title. The PDF streams to the sink page by page
// in bounded memory; a failure of the sink is thrown from the call that
// led to it (page() or finish()), and the PDF is then left unfinished.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert/document/byte_sink.h"
#include "convert/document/printed_page.h"

namespace korvane {

enum class Paper : std::uint8_t { letter, a4 };

struct PdfSettings {
    Paper paper = Paper::letter;
    std::string title;  // the file name's bytes, made valid text in the PDF
};

// A PrintedPages that draws each page into a PDF written to `sink` as it goes.
std::unique_ptr<PrintedPages> make_pdf_pages(ByteSink& sink, const PdfSettings& settings);

}  // namespace korvane
