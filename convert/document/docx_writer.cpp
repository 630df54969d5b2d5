// DOCX: WordprocessingML as Word 2007 and later and LibreOffice read it.
//
// Runs carry their whole style (<w:rPr>), not nested elements: each place
// (body, note, comment) keeps the styles that are on and whether a run is
// open, and a run stays open for the text that follows in the same style,
// its text in one <w:t xml:space="preserve"> until a tab or the run's end
// (the spaces the common part writes are the document's, every one).
// Footnotes, endnotes and comments are the word processor's own: a
// reference where they stand (<w:footnoteReference>, <w:endnoteReference>,
// <w:commentReference>) and their text in word/footnotes.xml,
// word/endnotes.xml and word/comments.xml, which follow the body; each
// waits in a note store until then, so memory stays bounded.
#include <array>
#include <string>

#include "convert/document/office_writer.h"
#include "convert/document/xml_text.h"

namespace korvane {

namespace {

class DocxWriter final : public OfficeWriter {
public:
    using OfficeWriter::OfficeWriter;

private:
    struct Run {
        StyleFlags styles;  // on in this place
        bool open = false;
        bool text_open = false;  // a <w:t> of the open run
        StyleFlags open_styles;  // of the open run
    };

    void begin_package(std::string& out) override {
        begin_docx_package(package);
        package.begin_deflated(docx_document_part);
        out += docx_document_head();
    }

    // The section's page (<w:sectPr>: size, margins, header and footer)
    // goes last in the body, once the page setup is known.
    std::string body_tail() override {
        return docx_section_properties(section()) + std::string(docx_document_tail());
    }

    void end_package(const DocumentProperties& properties) override {
        for (const DocxNotes notes :
             {DocxNotes::footnotes, DocxNotes::endnotes, DocxNotes::comments}) {
            package.begin_deflated(docx_notes_part(notes));
            package.write(docx_notes_head(notes));
            store(notes).copy_to(package);
            package.write(docx_notes_tail(notes));
        }
        end_docx_package(package, properties, section());
    }

    void paragraph_start(std::string& out, ParagraphKind kind, bool page_break) override {
        out += docx_paragraph_start(kind, page_break);
    }
    void paragraph_end(std::string& out) override { out += "</w:p>"; }
    void empty_paragraph(std::string& out, bool page_break) override {
        out += page_break ? docx_paragraph_start(ParagraphKind::prose, true) : "<w:p>";
        out += "</w:p>";
    }
    void line_close(std::string& out) override { close_run(out, Place::body); }
    void line_break_markup(std::string& out) override { out += "<w:r><w:br/></w:r>"; }

    void run_text(std::string& out, Place place, std::string_view text) override {
        Run& run = open_run(out, place);
        if (!run.text_open) out += "<w:t xml:space=\"preserve\">";
        run.text_open = true;
        append_xml_text(out, text);
    }
    void run_tab(std::string& out, Place place) override {
        Run& run = open_run(out, place);
        close_text(out, run);
        out += "<w:tab/>";
    }
    void style_on(std::string&, Place place, Style style) override {
        runs_[index(place)].styles.set(static_cast<std::size_t>(style));
    }
    void style_off(std::string&, Place place, Style style) override {
        runs_[index(place)].styles.reset(static_cast<std::size_t>(style));
    }

    void note_reference(std::string& out, Place around, NoteKind kind) override {
        close_run(out, around);
        const bool endnote = kind == NoteKind::endnote;
        int& next = endnote ? next_endnote_ : next_footnote_;
        note_id_ = next++;
        out += endnote ? "<w:r><w:rPr><w:rStyle w:val=\"EndnoteReference\"/></w:rPr>"
                         "<w:endnoteReference w:id=\""
                       : "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
                         "<w:footnoteReference w:id=\"";
        out += std::to_string(note_id_);
        out += "\"/></w:r>";
    }
    void note_start(std::string& out, NoteKind kind) override {
        runs_[index(Place::note)] = Run{};
        const bool endnote = kind == NoteKind::endnote;
        out += endnote ? "<w:endnote w:id=\"" : "<w:footnote w:id=\"";
        out += std::to_string(note_id_);
        out += endnote ? "\"><w:p><w:pPr><w:pStyle w:val=\"EndnoteText\"/></w:pPr>"
                         "<w:r><w:rPr><w:rStyle w:val=\"EndnoteReference\"/></w:rPr>"
                         "<w:endnoteRef/></w:r>"
                       : "\"><w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/></w:pPr>"
                         "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
                         "<w:footnoteRef/></w:r>";
        out += "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
    }
    void note_finish(std::string& out, NoteKind kind) override {
        close_run(out, Place::note);
        out += kind == NoteKind::endnote ? "</w:p></w:endnote>" : "</w:p></w:footnote>";
    }

    void comment_reference(std::string& out, Place around) override {
        close_run(out, around);
        comment_id_ = next_comment_++;
        const std::string id = std::to_string(comment_id_);
        out += "<w:commentRangeStart w:id=\"" + id + "\"/><w:commentRangeEnd w:id=\"" + id +
               "\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
               "<w:commentReference w:id=\"" +
               id + "\"/></w:r>";
    }
    void comment_start(std::string& out) override {
        runs_[index(Place::comment)] = Run{};
        out += "<w:comment w:id=\"" + std::to_string(comment_id_) +
               "\" w:author=\"\"><w:p><w:pPr><w:pStyle w:val=\"CommentText\"/></w:pPr>"
               "<w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
               "<w:annotationRef/></w:r>";
    }
    void comment_finish(std::string& out) override {
        close_run(out, Place::comment);
        out += "</w:p></w:comment>";
    }

    NoteStore* place_store(Place place, NoteKind kind) override {
        if (place == Place::comment) return &store(DocxNotes::comments);
        if (place == Place::note) {
            return &store(kind == NoteKind::endnote ? DocxNotes::endnotes : DocxNotes::footnotes);
        }
        return nullptr;
    }

    static int index(Place place) { return static_cast<int>(place); }

    NoteStore& store(DocxNotes notes) { return stores_[static_cast<int>(notes)]; }

    Run& open_run(std::string& out, Place place) {
        Run& run = runs_[index(place)];
        if (run.open && run.open_styles == run.styles) return run;
        close_run(out, place);
        out += "<w:r>";
        append_docx_run_properties(out, run.styles);
        run.open = true;
        run.open_styles = run.styles;
        return run;
    }

    static void close_text(std::string& out, Run& run) {
        if (run.text_open) out += "</w:t>";
        run.text_open = false;
    }

    void close_run(std::string& out, Place place) {
        Run& run = runs_[index(place)];
        if (!run.open) return;
        close_text(out, run);
        out += "</w:r>";
        run.open = false;
    }

    std::array<Run, places> runs_{};
    std::array<NoteStore, 3> stores_;
    int next_footnote_ = docx_first_note_id(DocxNotes::footnotes);
    int next_endnote_ = docx_first_note_id(DocxNotes::endnotes);
    int next_comment_ = docx_first_note_id(DocxNotes::comments);
    int note_id_ = 0;
    int comment_id_ = 0;
};

}  // namespace

std::unique_ptr<ModernWriter> make_docx_writer(ByteSink& sink, const ModernOptions& options) {
    return std::make_unique<DocxWriter>(sink, options);
}

}  // namespace korvane
