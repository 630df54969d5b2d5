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
//
// The writer and the libraries it draws with (cairo, pango, fontconfig and
// theirs, some forty shared libraries) are a module of their own,
// korvane-pdf.so, loaded the first time a PDF is asked for: a program that
// writes no PDF does not load them, which would double its memory. The
// module is looked for beside the program (a build tree) and in
// ../lib/korvane/modules/ from it (an installed one); where it cannot be loaded,
// this throws std::runtime_error saying why.
std::unique_ptr<PrintedPages> make_pdf_pages(ByteSink& sink, const PdfSettings& settings);

// The module's entry, by this name: what make_pdf_pages returns.
using PdfPagesEntry = PrintedPages* (*)(ByteSink* sink, const PdfSettings* settings);
inline constexpr const char* pdf_pages_entry = "korvane_pdf_pages";
inline constexpr const char* pdf_module_name = "korvane-pdf.so";

}  // namespace korvane
