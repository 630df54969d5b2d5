// The RTF writer. Its output goes through RtfText, whose state (was the
// last thing a control word, or a space of the text) belongs to the bytes
// it wrote: the body's bytes and the block of lines being held each have
// one. Control words written as they are (a paragraph's opening, \line)
// end with their delimiting space, and the text after them starts afresh;
// so a held block can follow any of them.
//
// A block of hard lines is held as HTML holds it (the columns rule,
// ColumnShape), and so is a paragraph's first line until its kind is
// known; the RTF paragraph ("box") open is prose, columns or none.
#include "convert/document/rtf_writer.h"

#include <optional>
#include <string>
#include <vector>

#include "convert/document/column_lines.h"
#include "convert/document/office_parts.h"
#include "convert/document/page_setup.h"
#include "convert/document/rtf_text.h"

namespace korvane {

namespace {

constexpr std::size_t put_size = std::size_t{64} << 10;
// A tab stop every tab_columns columns of Courier New at 12 points.
constexpr int tab_twips = tab_columns * 144;
constexpr int note_font_size = 20;  // half points

class RtfWriter final : public ModernWriter {
public:
    using ModernWriter::ModernWriter;

    // ---- the reader's events, for the page commands first

    void text(std::string_view run) override {
        if (reading_command()) commands_.text(run);
        ModernWriter::text(run);
    }
    void tab() override {
        if (reading_command()) commands_.tab();
        ModernWriter::tab();
    }
    void page_number() override {
        if (reading_command()) commands_.page_number();
    }
    void line_end(LineEnd end) override {
        if (reading_command()) commands_.line_end();
        ModernWriter::line_end(end);
    }
    void dot_line(DotLine kind, std::string_view command) override {
        // A dot line inside a note sets nothing on the page.
        if (note_depth_ == 0) commands_.dot_line(kind, command);
        ModernWriter::dot_line(kind, command);
    }
    void note_begin(NoteKind kind) override {
        ++note_depth_;
        ModernWriter::note_begin(kind);
    }
    void note_end() override {
        if (note_depth_ > 0) --note_depth_;
        ModernWriter::note_end();
    }

private:
    // A note in a dot line is none of the command's.
    bool reading_command() const { return commands_.in_line() && note_depth_ == 0; }

    enum class Box : std::uint8_t { none, prose, columns };

    // A paragraph's indents from the margins of its section, and whether
    // it is centred.
    struct Layout {
        int left = 0;  // twips
        int right = 0;
        bool centred = false;
        bool operator==(const Layout&) const = default;
    };

    // ---- the document

    void begin_document() override {
        body_ += rtf_document_head();
        body_ += "{\\info{\\title ";
        RtfText title;
        title.text(body_, name_as_text(options().title));
        body_ += "}}";
        // Always a generator: LibreOffice reads the spaces that begin a
        // paragraph of a document without one as narrow spaces (U+2006).
        body_ += "{\\*\\generator ";
        RtfText generator;
        generator.text(body_, options().generator.empty() ? std::string_view("korvane-convert")
                                                          : std::string_view(options().generator));
        body_ += ";}";
        body_ +=
            "\\deftab" + std::to_string(tab_twips) + "\\fet2\\ftnbj\\ftnnar\\aenddoc\\aftnnar\n";
    }

    void end_document() override {
        if (!section_begun_) begin_section(Break::first);
        body_ += rtf_document_tail();
        put(body_);
        body_.clear();
    }

    // ---- paragraphs and lines (after the HTML writer's columns rule)

    void begin_paragraph() override { start_line(); }
    void end_paragraph() override {
        end_line();
        release_as_prose();
        close_box();
        block_.end_paragraph();
    }
    void paragraph_gap(int blank_lines) override {
        // Empty lines as the text shows them.
        for (int i = 0; i < blank_lines; ++i) {
            before_paragraph();
            open_paragraph();
            body_ += "\\par\n";
        }
        put_if_large();
    }
    void line_break() override {
        end_line();
        start_line();
    }
    void line_joined() override {
        if (block_.wrapped()) release_as_prose();
    }
    void write_page_break() override {
        // Only a page that holds something ends.
        if (!page_has_text_) return;
        page_has_text_ = false;
        break_pending_ = true;
    }

    void start_line() {
        const bool held = block_.start_line();
        line_start_ = true;
        // A dot line between two lines that changes the page or the
        // paragraphs' layout ends the paragraph: the next one goes as it says.
        const bool open = box_ != Box::none || !held_.empty();
        if (open &&
            (commands_.changed() || layout_now() != (held_.empty() ? box_layout_ : held_layout_))) {
            release_as_prose();
            close_box();
        }
        // The section or the page a paragraph begins goes before it, where
        // it is read (its lines may be held).
        if (box_ == Box::none && held_.empty()) before_paragraph();
        if (!held) {
            open_line(Box::prose, layout_now());
            return;
        }
        if (held_.empty()) {
            held_layout_ = layout_now();
        } else {
            break_line(held_, held_rtf_);
        }
    }

    // \line, with the space that ends it: the text after it starts afresh.
    static constexpr std::string_view line_control = "\\line ";
    static void break_line(std::string& out, RtfText& rtf) {
        out += line_control;
        rtf = RtfText{};
    }

    // A centred line whose blanks were all that it held is none: its line
    // break goes with it (when it is still at hand).
    void drop_empty_last_line() {
        if (!line_start_) return;
        std::string& out = block_.holding() ? held_ : body_;
        if (!out.ends_with(line_control)) return;
        out.resize(out.size() - line_control.size());
        place_rtf() = RtfText{};
    }

    // A hard line has ended.
    void end_line() {
        drop_empty_last_line();
        if (held_.empty() || !block_.ends_in_columns(box_ == Box::columns)) return;
        open_line(Box::columns, held_layout_);
        release_held();
    }

    // Opens `box` for a line, ending the other one, or ends the line before
    // in the one open.
    void open_line(Box box, const Layout& layout) {
        if (box_ == box && box_layout_ == layout) {
            break_line(body_, body_rtf_);
            return;
        }
        close_box();
        open_paragraph();
        if (layout.left != 0) body_ += "\\li" + std::to_string(layout.left);
        if (layout.right != 0) body_ += "\\ri" + std::to_string(layout.right);
        centred_ = box == Box::prose && layout.centred;
        if (centred_) body_ += "\\qc";
        if (box == Box::columns) body_ += "\\f" + std::to_string(rtf_fixed_pitch_font);
        body_ += ' ';
        body_rtf_ = RtfText{};
        box_ = box;
        box_layout_ = layout;
    }

    Layout layout_now() const {
        const PageSetup& page = commands_.page();
        return {columns_to_twips(page.left_margin - section_page_.left_margin),
                columns_to_twips(section_page_.right_margin - page.right_margin),
                commands_.centred()};
    }

    void close_box() {
        if (box_ == Box::none) return;
        body_ += "\\par\n";
        body_rtf_ = RtfText{};
        box_ = Box::none;
        put_if_large();
    }

    void release_as_prose() {
        if (held_.empty()) return;
        open_line(Box::prose, held_layout_);
        release_held();
    }

    void release_held() {
        body_ += held_;
        body_rtf_ = held_rtf_;
        held_.clear();
        held_rtf_ = RtfText{};
        put_if_large();
    }

    void hold_no_longer_if_long() {
        if (block_.too_long(held_.size())) release_as_prose();
    }

    // Where the next piece of a line goes: the held block, or the body
    // (in a box, a prose one opened if none is).
    std::string& place() {
        if (block_.holding()) return held_;
        if (box_ == Box::none) open_line(Box::prose, layout_now());
        return body_;
    }
    RtfText& place_rtf() { return block_.holding() ? held_rtf_ : body_rtf_; }

    // write(out, rtf) of the next piece of a line, into its place and with
    // the RtfText of the bytes there.
    template <class Write>
    void write_in_place(const Write& write) {
        std::string& out = place();
        write(out, place_rtf());
        if (block_.holding()) {
            hold_no_longer_if_long();
        } else {
            put_if_large();
        }
    }

    void write_text(std::string_view text) override {
        const bool measured = note_depth_ == 0 && comment_depth_ == 0;
        if (measured && line_start_ && centred_or_will_be()) {
            // The blanks that centred the line on WordStar's screen.
            const std::size_t lead = text.find_first_not_of(' ');
            if (lead == std::string_view::npos) return;
            text.remove_prefix(lead);
        }
        if (measured) {
            block_.text(text);
            line_start_ = false;
        }
        write_in_place([&](std::string& out, RtfText& rtf) { rtf.text(out, text); });
    }

    void write_tab() override {
        const bool measured = note_depth_ == 0 && comment_depth_ == 0;
        if (measured && line_start_ && centred_or_will_be()) return;
        if (measured) {
            block_.tab();
            line_start_ = false;
        }
        write_in_place([](std::string& out, RtfText& rtf) { rtf.control(out, "tab"); });
    }

    // Whether the line being written is, or will be, centred: what the
    // paragraph open says, or the command in force when one will open.
    bool centred_or_will_be() const {
        if (box_ == Box::columns) return false;
        return box_ == Box::prose && !block_.holding() ? centred_ : commands_.centred();
    }

    StyleSet shown(StyleSet wanted) const override {
        StyleSet set = double_strike_as_bold(wanted);
        // One run is either; superscript wins, as in the other targets.
        if (set & bit(Style::superscript)) set &= static_cast<StyleSet>(~bit(Style::subscript));
        return set;
    }

    // A style is a group around its text, with the control word that turns
    // it on: the common part closes styles inner ones first.
    void open_style(Style style) override {
        const RtfControl control = rtf_style_control(style, true);
        write_in_place([&](std::string& out, RtfText& rtf) {
            rtf.open_group(out);
            rtf.control(out, control.word, control.parameter);
        });
    }
    void close_style(Style) override { close_group_in_place(); }

    // The group of a style, a note or a comment ends.
    void close_group_in_place() {
        write_in_place([](std::string& out, RtfText& rtf) { rtf.close_group(out); });
    }

    // ---- notes and comments

    bool notes_in_place() const override { return true; }

    // The note's number, as the word processor counts it, raised.
    static void note_mark(std::string& out, RtfText& rtf) {
        rtf.open_group(out);
        rtf.control(out, "super");
        rtf.control(out, "chftn");
        rtf.close_group(out);
    }

    // What a paragraph of its own (in a note, a comment, a header) begins
    // with: no properties of the one around it.
    static void plain_paragraph(std::string& out, RtfText& rtf) {
        rtf.control(out, "pard");
        rtf.control(out, "plain");
    }

    // {\*\word text}: a destination that holds text alone.
    static void text_destination(std::string& out, RtfText& rtf, std::string_view word,
                                 std::string_view text) {
        rtf.open_destination(out, word);
        rtf.text(out, text);
        rtf.close_group(out);
    }

    void write_note_reference(int) override { write_in_place(note_mark); }
    void note_text_begin(int) override {
        const bool endnote = note_kind() == NoteKind::endnote;
        write_in_place([endnote](std::string& out, RtfText& rtf) {
            rtf.open_group(out);
            rtf.control(out, "footnote");
            if (endnote) rtf.control(out, "ftnalt");
            plain_paragraph(out, rtf);
            rtf.control(out, "fs", note_font_size);
            note_mark(out, rtf);
            rtf.text(out, " ");
        });
    }
    void note_text_end(int) override { close_group_in_place(); }

    void comment_begin() override {
        ++comment_depth_;
        write_in_place([](std::string& out, RtfText& rtf) {
            text_destination(out, rtf, "atnid", "C");
            text_destination(out, rtf, "atnauthor", "Comment");
            rtf.control(out, "chatn");
            rtf.open_destination(out, "annotation");
            plain_paragraph(out, rtf);
        });
    }
    void comment_end() override {
        if (comment_depth_ > 0) --comment_depth_;
        close_group_in_place();
    }

    // ---- sections and pages

    enum class Break : std::uint8_t { first, page, continuous };

    // \pard\plain of a paragraph, with the page break it begins with.
    // (The section or page it begins went before it when it was read.)
    void open_paragraph() {
        if (!section_begun_) begin_section(Break::first);
        body_ += "\\pard\\plain";
        if (page_break_before_) body_ += "\\pagebb";
        page_break_before_ = false;
    }

    // A paragraph is about to open: the section it begins, or the page.
    void before_paragraph() {
        if (!section_begun_) {
            begin_section(Break::first);
        } else if (break_pending_) {
            if (commands_.changed()) {
                begin_section(Break::page);
            } else {
                page_break_before_ = true;
            }
        } else if (commands_.changed()) {
            begin_section(Break::continuous);
        }
        break_pending_ = false;
        page_has_text_ = true;
    }

    void begin_section(Break kind) {
        const PageSection section = commands_.take();
        const std::vector<RunningLine> headers = section.running.headers();
        const std::vector<RunningLine> footers = section.running.footers(section.page);
        const PageTwips t = page_twips(section.page, static_cast<int>(headers.size()),
                                       static_cast<int>(footers.size()));
        if (kind == Break::first) {
            write_page_size(t, false);
            body_ += '\n';
        } else {
            body_ += "\\sect";
        }
        write_section_properties(kind, t, section.first_page_number);
        // A section without a header group would take the one before.
        if (!headers.empty() || had_headers_) write_running("header", headers);
        if (!footers.empty() || had_footers_) write_running("footer", footers);
        had_headers_ = !headers.empty();
        had_footers_ = !footers.empty();
        section_page_ = section.page;
        section_begun_ = true;
        page_break_before_ = false;
        body_rtf_ = RtfText{};
    }

    // \word and its number.
    void write_number(std::string_view word, int value) {
        body_ += '\\';
        body_ += word;
        body_ += std::to_string(value);
    }

    // The paper and the margins: the document's first page's, or (`section`)
    // a section's.
    void write_page_size(const PageTwips& t, bool section) {
        const struct {
            std::string_view document_word;
            std::string_view section_word;
            int twips;
        } sizes[] = {
            {"paperw", "pgwsxn", t.paper_width}, {"paperh", "pghsxn", t.paper_height},
            {"margl", "marglsxn", t.left},       {"margr", "margrsxn", t.right},
            {"margt", "margtsxn", t.top},        {"margb", "margbsxn", t.bottom},
        };
        for (const auto& size : sizes) {
            write_number(section ? size.section_word : size.document_word, size.twips);
        }
    }

    void write_section_properties(Break kind, const PageTwips& t,
                                  std::optional<int> first_page_number) {
        body_ += "\\sectd";
        if (kind == Break::continuous) body_ += "\\sbknone";
        write_page_size(t, true);
        write_number("headery", t.header_from_top);
        write_number("footery", t.footer_from_bottom);
        if (t.columns > 1) {
            write_number("cols", t.columns);
            write_number("colsx", t.column_gap);
        }
        if (first_page_number) {
            body_ += "\\pgnrestart";
            write_number("pgnstarts", *first_page_number);
        }
        body_ += '\n';
    }

    // The header's or the footer's group: its lines, or an empty paragraph.
    void write_running(std::string_view where, const std::vector<RunningLine>& lines) {
        RtfText rtf;
        rtf.open_group(body_);
        rtf.control(body_, where);
        if (lines.empty()) {
            plain_paragraph(body_, rtf);
            rtf.control(body_, "par");
        }
        for (const RunningLine& line : lines) write_running_line(rtf, line);
        rtf.close_group(body_);
        body_ += '\n';
    }

    void write_running_line(RtfText& rtf, const RunningLine& line) {
        plain_paragraph(body_, rtf);
        switch (line.align) {
        case RunningAlign::left:
            if (line.indent > 0) rtf.control(body_, "li", columns_to_twips(line.indent));
            break;
        case RunningAlign::centre: rtf.control(body_, "qc"); break;
        case RunningAlign::right: rtf.control(body_, "qr"); break;
        }
        for (const RunningPiece& piece : line.pieces) {
            if (piece.page_number) {
                write_page_number_field(rtf);
            } else {
                rtf.text(body_, piece.text);
            }
        }
        rtf.control(body_, "par");
    }

    // The page's number, as the word processor fills it in.
    void write_page_number_field(RtfText& rtf) {
        rtf.open_group(body_);
        rtf.control(body_, "field");
        text_destination(body_, rtf, "fldinst", "PAGE");
        rtf.open_group(body_);
        rtf.control(body_, "fldrslt");
        rtf.close_group(body_);
        rtf.close_group(body_);
    }

    void put_if_large() {
        if (body_.size() < put_size) return;
        put(body_);
        body_.clear();
    }

    PageCommands commands_;
    int note_depth_ = 0;
    int comment_depth_ = 0;

    std::string body_;  // the body's bytes not yet put
    RtfText body_rtf_;
    std::string held_;  // the block's lines not yet written
    RtfText held_rtf_;
    ColumnBlock block_;
    Box box_ = Box::none;
    Layout box_layout_;        // of the paragraph open
    Layout held_layout_;       // of the block held, when it was begun
    bool centred_ = false;     // the prose paragraph open is centred
    bool line_start_ = false;  // nothing of the line written yet

    bool section_begun_ = false;
    PageSetup section_page_;  // the page of the section in force
    bool had_headers_ = false;
    bool had_footers_ = false;
    bool page_has_text_ = false;
    bool break_pending_ = false;
    bool page_break_before_ = false;
};

}  // namespace

std::unique_ptr<ModernWriter> make_rtf_writer(ByteSink& sink, const ModernOptions& options) {
    return std::make_unique<RtfWriter>(sink, options);
}

}  // namespace korvane
