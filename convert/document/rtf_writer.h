// The RTF target: RTF 1.x in 7-bit ASCII (convert/document/rtf_text.h), a writer of
// the reader's events over the modern writers' common part
// (convert/document/modern_writer.h), which decides the paragraphs, line breaks,
// styles and notes. What it adds:
//
// - the page from the page commands (convert/document/page_setup.h): paper, margins,
//   headers and footers with their page-number fields, in a section that
//   begins where the document changes them: at the start of a page when
//   nothing has been written on it yet (a page break becomes the section's
//   break), else a continuous section, whose headers a word processor
//   shows from the next page on, as WordStar prints them; .pn restarts the
//   numbers (\pgnstarts, \pgnrestart);
// - a page break (.pa, byte 12) ends a page that holds something: one at
//   the start of the document, right after another or at its end makes no
//   empty page;
// - lines aligned in columns (ColumnShape) in their own paragraphs in
//   Courier New, whose columns are WordStar's; the rest in Times New Roman;
//   tabs every 8 columns (0.8 inch) in both; lines centred with .oc on are
//   centred paragraphs, without the blanks or tab that centred them;
// - .lm and .rm inside a section as the paragraphs' indents;
// - footnotes and endnotes as notes at their references, comments (with
//   --comments) as annotations;
// - the file's name as the document's title.
// The output streams: what is held (a block of hard lines until it is known
// whether it is set in columns) is bounded, and so is everything else.
#pragma once

#include <memory>

#include "convert/document/modern_writer.h"

namespace korvane {

std::unique_ptr<ModernWriter> make_rtf_writer(ByteSink& sink, const ModernOptions& options);

}  // namespace korvane
