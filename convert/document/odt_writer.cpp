// ODT: OpenDocument text (ODF 1.2), mimetype first and stored.
//
// Styles are nested <text:span> elements, opened and closed where the
// common part says. Footnotes and endnotes are <text:note> elements where
// their reference stands, their text inside (LibreOffice numbers them);
// comments are <office:annotation> elements there too. White space is
// kept with OdtText, one for each place, since a note's or a comment's
// paragraph begins within the body's.
#include <array>
#include <string>

#include "convert/document/office_writer.h"
#include "convert/document/xml_text.h"

namespace korvane {

namespace {

class OdtWriter final : public OfficeWriter {
public:
    using OfficeWriter::OfficeWriter;

private:
    // The head of content.xml waits for the section: the page numbers may
    // start elsewhere than at 1 on the first paragraph's page.
    void begin_package(std::string&) override {
        begin_odt_package(package);
        package.begin_deflated(odt_content_part);
    }
    void section_begins(std::string& out) override { out += odt_content_head(section()); }

    std::string body_tail() override { return std::string(odt_content_tail()); }

    // styles.xml follows the body, so that the page's layout and its
    // headers and footers can go into it once the page setup is known.
    void end_package(const DocumentProperties& properties) override {
        end_odt_package(package, properties, section());
    }

    void paragraph_start(std::string& out, ParagraphKind kind, bool page_break) override {
        out += "<text:p text:style-name=\"";
        append_style(out, kind, page_break);
        out += "\">";
    }
    void paragraph_end(std::string& out) override { out += "</text:p>"; }
    void empty_paragraph(std::string& out, bool page_break) override {
        out += "<text:p text:style-name=\"";
        append_style(out, ParagraphKind::prose, page_break);
        out += "\"/>";
    }
    // The first paragraph starts the page numbers where .pn says.
    void append_style(std::string& out, ParagraphKind kind, bool page_break) {
        if (!begun_ && section().first_page_number) {
            out += odt_first_paragraph_style(kind);
        } else {
            out += odt_paragraph_style(kind, page_break);
        }
        begun_ = true;
    }
    void line_start() override { text_of(Place::body).begin_paragraph(); }
    void line_close(std::string&) override {}
    void line_break_markup(std::string& out) override { out += "<text:line-break/>"; }

    void run_text(std::string& out, Place place, std::string_view text) override {
        text_of(place).append(out, text);
    }
    void run_tab(std::string& out, Place place) override { text_of(place).append(out, "\t"); }
    void style_on(std::string& out, Place, Style style) override {
        out += "<text:span text:style-name=\"";
        out += odt_text_style(style);
        out += "\">";
    }
    void style_off(std::string& out, Place, Style) override { out += "</text:span>"; }

    void note_reference(std::string& out, Place, NoteKind kind) override {
        const bool endnote = kind == NoteKind::endnote;
        const int number = endnote ? ++endnotes_ : ++footnotes_;
        const std::string n = std::to_string(number);
        out += endnote ? "<text:note text:id=\"edn" : "<text:note text:id=\"ftn";
        out += n;
        out += endnote ? "\" text:note-class=\"endnote\">" : "\" text:note-class=\"footnote\">";
        out += "<text:note-citation>" + n + "</text:note-citation>";
    }
    void note_start(std::string& out, NoteKind kind) override {
        out += "<text:note-body><text:p text:style-name=\"";
        out += odt_note_style(kind);
        out += "\">";
        text_of(Place::note).begin_paragraph();
    }
    void note_finish(std::string& out, NoteKind) override {
        out += "</text:p></text:note-body></text:note>";
    }

    void comment_reference(std::string&, Place) override {}
    void comment_start(std::string& out) override {
        out += "<office:annotation><text:p>";
        text_of(Place::comment).begin_paragraph();
    }
    void comment_finish(std::string& out) override { out += "</text:p></office:annotation>"; }

    NoteStore* place_store(Place, NoteKind) override { return nullptr; }

    OdtText& text_of(Place place) { return texts_[static_cast<int>(place)]; }

    std::array<OdtText, places> texts_{};
    int footnotes_ = 0;
    int endnotes_ = 0;
    bool begun_ = false;  // a paragraph has been written
};

}  // namespace

std::unique_ptr<ModernWriter> make_odt_writer(ByteSink& sink, const ModernOptions& options) {
    return std::make_unique<OdtWriter>(sink, options);
}

}  // namespace korvane
