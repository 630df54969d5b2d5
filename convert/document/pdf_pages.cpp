// The printed pages as PDF, drawn with cairo's PDF surface and set with
// pango. Units: points (1/72 inch) from the sheet's top-left corner, y
// downwards; pango's own units (1/1024 point) where pango wants them.
//
// The pitch is exact whatever the font: a line is shaped by pango (so
// that a character the monospaced font lacks comes from another font),
// then each character's glyphs are given exactly one cell of 1/10 inch,
// centred in it, before the line is drawn. The text goes into the PDF with
// the glyphs (cairo's text clusters), so readers of the PDF give back the
// characters. cairo writes each page out when it is shown and keeps only
// what its fonts need for the end, so the memory stays bounded; its output
// goes straight to the sink. A sink's exception cannot pass through
// cairo's C code: the write callback keeps it, tells cairo the write
// failed (which stops its output), and page() or finish() throws it again.
#include "convert/document/pdf_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "convert/document/wordstar_reader.h"

namespace korvane {

namespace {

constexpr double points_per_inch = 72.0;
constexpr double cell_width = points_per_inch / 10.0;   // 10 characters to the inch
constexpr double height_unit = points_per_inch / 48.0;  // a line's height is in 1/48 inch
constexpr int standard_line = 8;                        // six lines to the inch

// The font: DejaVu Sans Mono where it is installed, else what fontconfig
// takes for monospace.
constexpr const char* font_family = "DejaVu Sans Mono,monospace";

// Superscript and subscript: raised or lowered by part of a line, in the
// same size, as a printer rolls the platen a little for them; within the
// line, so that their text stays on it.
constexpr double superscript_rise = 3 * height_unit;
constexpr double subscript_drop = 1.5 * height_unit;

struct Sheet {
    double width;
    double height;
};

Sheet sheet_of(Paper paper) {
    // A4 is 210 mm by 297 mm.
    if (paper == Paper::a4) return {210.0 / 25.4 * points_per_inch, 297.0 / 25.4 * points_per_inch};
    return {8.5 * points_per_inch, 11.0 * points_per_inch};
}

int pango_units(double points) {
    return static_cast<int>(points * PANGO_SCALE + (points < 0 ? -0.5 : 0.5));
}

bool has(const PrintedRun& run, Style style) {
    return (run.styles & style_bit(style)) != 0;
}

// The PDF's creation date, so that the same pages give the same bytes:
// SOURCE_DATE_EPOCH's when it is set (the convention of reproducible
// builds), else none at all (cairo leaves the entry out for an empty
// date): the time of a conversion says nothing of the document, and a
// made-up date would be worse than none.
std::string creation_date() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == 0) return "";
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != 0 || seconds < 0) return "";
    const auto when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc) == nullptr) return "";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "";
    return text;
}

class PdfPages final : public PrintedPages {
public:
    PdfPages(ByteSink& sink, const PdfSettings& settings);
    ~PdfPages() override;
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    void page(const PrintedPage& page) override;
    void finish() override;

private:
    static cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length);
    void set_font();
    void draw_line(const PrintedLine& line, double top);
    void add_styles(PangoAttrList* attributes, const PrintedRun& run, int from, int to) const;
    void fit_to_cells(PangoLayoutLine* line, const char* text) const;
    void check(const char* what);
    void release();

    ByteSink& sink_;
    std::exception_ptr sink_failure_;
    bool failed_ = false;
    bool finished_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cairo_ = nullptr;
    PangoFontMap* fonts_ = nullptr;
    PangoContext* context_ = nullptr;
    PangoLayout* layout_ = nullptr;
    double font_size_ = 12.0;  // points, so that a character is one cell wide
    double baseline_ = 9.6;    // below the top of a line of the standard height
    std::string text_;         // the line being drawn
};

PdfPages::PdfPages(ByteSink& sink, const PdfSettings& settings) : sink_(sink) {
    const Sheet sheet = sheet_of(settings.paper);
    surface_ =
        cairo_pdf_surface_create_for_stream(&PdfPages::write_out, this, sheet.width, sheet.height);
    if (const std::string title = name_as_text(settings.title); !title.empty()) {
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "korvane-convert");
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE,
                                   creation_date().c_str());
    cairo_ = cairo_create(surface_);
    try {
        check("cannot start the PDF");
    } catch (...) {
        release();
        throw;
    }
    // A font map of its own, not the thread's default, so that what it
    // holds of fontconfig's fonts goes with the writer.
    fonts_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(fonts_);
    pango_cairo_update_context(cairo_, context_);
    // Font sizes in points, the units of the sheet (pango's default is 96
    // to the inch).
    pango_cairo_context_set_resolution(context_, points_per_inch);
    // Glyph positions as the font has them, not rounded to whole points.
    pango_context_set_round_glyph_positions(context_, FALSE);
    layout_ = pango_layout_new(context_);
    set_font();
}

PdfPages::~PdfPages() {
    release();
}

// Unfinished (an exception on the way), cairo's closing output goes
// nowhere, so that a broken PDF is never made to look whole.
void PdfPages::release() {
    failed_ = true;
    if (layout_ != nullptr) g_object_unref(layout_);
    if (context_ != nullptr) g_object_unref(context_);
    if (fonts_ != nullptr) g_object_unref(fonts_);
    if (cairo_ != nullptr) cairo_destroy(cairo_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    layout_ = nullptr;
    context_ = nullptr;
    fonts_ = nullptr;
    cairo_ = nullptr;
    surface_ = nullptr;
}

cairo_status_t PdfPages::write_out(void* closure, const unsigned char* data, unsigned int length) {
    auto* pages = static_cast<PdfPages*>(closure);
    if (pages->failed_) return CAIRO_STATUS_WRITE_ERROR;
    try {
        pages->sink_.write({reinterpret_cast<const char*>(data), length});
    } catch (...) {
        pages->sink_failure_ = std::current_exception();
        pages->failed_ = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void PdfPages::check(const char* what) {
    if (sink_failure_) std::rethrow_exception(std::exchange(sink_failure_, nullptr));
    cairo_status_t status = cairo_ != nullptr ? cairo_status(cairo_) : CAIRO_STATUS_SUCCESS;
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    if (status == CAIRO_STATUS_SUCCESS && !failed_) return;
    failed_ = true;
    throw std::runtime_error(std::string("PDF: ") + what + ": " + cairo_status_to_string(status));
}

// The font's size is chosen so that its characters' advance is one cell:
// measured on ten digits set at 100 points, where the advance is linear in
// the size (the metrics are not hinted on a PDF surface). It is measured
// by setting them as the lines are set, not from pango's font metrics,
// whose character widths are estimates.
void PdfPages::set_font() {
    constexpr int measured_size = 100;
    constexpr std::string_view digits = "0123456789";
    PangoFontDescription* font = pango_font_description_from_string(font_family);
    pango_font_description_set_size(font, measured_size * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_layout_set_text(layout_, digits.data(), static_cast<int>(digits.size()));
    int width = 0;
    int height = 0;
    pango_layout_get_size(layout_, &width, &height);
    const int ascent = pango_layout_get_baseline(layout_);
    if (width > 0) {
        font_size_ =
            measured_size * cell_width * PANGO_SCALE * static_cast<double>(digits.size()) / width;
    }
    // The baseline divides a standard line as the font's ascent and
    // descent divide its height.
    if (height > 0 && ascent > 0 && ascent < height) {
        baseline_ = standard_line * height_unit * ascent / height;
    }
    pango_font_description_set_size(font, pango_units(font_size_));
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
}

void PdfPages::page(const PrintedPage& page) {
    if (failed_ || finished_) throw std::runtime_error("PDF: a page after a failure or the end");
    double top = 0;
    for (const PrintedLine& line : page.lines) {
        if (!line.runs.empty()) draw_line(line, top);
        top += line.height * height_unit;
    }
    cairo_show_page(cairo_);
    check("cannot write a page");
}

void PdfPages::finish() {
    if (failed_ || finished_) throw std::runtime_error("PDF: finished after a failure or the end");
    cairo_surface_finish(surface_);
    check("cannot finish the PDF");
    finished_ = true;
}

void PdfPages::add_styles(PangoAttrList* attributes, const PrintedRun& run, int from,
                          int to) const {
    const auto add = [&](PangoAttribute* attribute) {
        attribute->start_index = static_cast<guint>(from);
        attribute->end_index = static_cast<guint>(to);
        pango_attr_list_insert(attributes, attribute);
    };
    if (has(run, Style::bold) || has(run, Style::double_strike)) {
        add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    }
    if (has(run, Style::italic)) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (has(run, Style::underline)) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (has(run, Style::strikeout)) add(pango_attr_strikethrough_new(TRUE));
    const bool superscript = has(run, Style::superscript);
    if (superscript || has(run, Style::subscript)) {
        add(pango_attr_rise_new(pango_units(superscript ? superscript_rise : -subscript_drop)));
    }
}

void PdfPages::draw_line(const PrintedLine& line, double top) {
    text_.clear();
    PangoAttrList* attributes = pango_attr_list_new();
    for (const PrintedRun& run : line.runs) {
        const int from = static_cast<int>(text_.size());
        text_ += run.text;
        if (run.styles != 0) add_styles(attributes, run, from, static_cast<int>(text_.size()));
    }
    pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
    PangoLayoutLine* shaped = pango_layout_get_line(layout_, 0);
    if (shaped == nullptr) return;
    fit_to_cells(shaped, text_.c_str());
    cairo_move_to(cairo_, 0, top + baseline_);
    pango_cairo_show_layout_line(cairo_, shaped);
}

// Each cluster of glyphs (the glyphs of one character, or of the few a
// ligature joins) gets as many cells as it has characters, its glyphs
// centred in them. The glyphs of a cluster stand together, in visual order;
// in a right-to-left item the next cluster in the text is the one before.
void PdfPages::fit_to_cells(PangoLayoutLine* line, const char* text) const {
    const int cell = pango_units(cell_width);
    for (GSList* node = line->runs; node != nullptr; node = node->next) {
        auto* run = static_cast<PangoGlyphItem*>(node->data);
        PangoGlyphString* glyphs = run->glyphs;
        const char* item_text = text + run->item->offset;
        const bool rtl = (run->item->analysis.level & 1) != 0;
        for (int first = 0; first < glyphs->num_glyphs;) {
            const int cluster = glyphs->log_clusters[first];
            int last = first;
            while (last + 1 < glyphs->num_glyphs && glyphs->log_clusters[last + 1] == cluster) {
                ++last;
            }
            const int beside = rtl ? first - 1 : last + 1;
            const int end = beside >= 0 && beside < glyphs->num_glyphs
                                ? glyphs->log_clusters[beside]
                                : run->item->length;
            const int columns = static_cast<int>(g_utf8_strlen(item_text + cluster, end - cluster));
            int width = 0;
            for (int g = first; g <= last; ++g) {
                PangoGlyphInfo& glyph = glyphs->glyphs[g];
                // A character no font has: the monospaced font's own mark
                // for a missing glyph (one cell wide), which keeps the
                // character in the text, not pango's box of its code.
                if ((glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) {
                    glyph.glyph = 0;
                    glyph.geometry.width = cell;
                    glyph.geometry.x_offset = 0;
                }
                width += glyph.geometry.width;
            }
            const int slack = columns * cell - width;
            for (int g = first; g <= last; ++g) glyphs->glyphs[g].geometry.x_offset += slack / 2;
            glyphs->glyphs[last].geometry.width += slack;
            first = last + 1;
        }
    }
}

}  // namespace

}  // namespace korvane

// The module's one entry (see pdf_pages.h): a writer the caller owns.
extern "C" __attribute__((visibility("default"))) korvane::PrintedPages* korvane_pdf_pages(
    korvane::ByteSink* sink, const korvane::PdfSettings* settings) {
    return std::make_unique<korvane::PdfPages>(*sink, *settings).release();
}
