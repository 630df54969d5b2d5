// The printed pages as UTF-8 text (--to printed): each page its lines,
// as many as the page is long, each ended by a line feed, with a form
// feed between two pages (none after the last, as pr and printers take
// pages); the page offset is blanks, a line's trailing blanks go, and the
// styles are not drawn. Where lines are taller than 6 to the inch (.lh),
// a blank line stands where their heights add up to one more.
#pragma once

#include <memory>

#include "convert/document/byte_sink.h"
#include "convert/document/printed_page.h"

namespace korvane {

std::unique_ptr<PrintedPages> make_printed_text(ByteSink& sink);

}  // namespace korvane
