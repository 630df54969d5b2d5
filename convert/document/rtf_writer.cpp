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

#include <string>
#include <vector>

#include "convert/document/office_parts.h"
#include "convert/document/page_setup.h"
#include "convert/document/rtf_text.h"

namespace korvane {

namespace {

constexpr std::size_t put_size = std::size_t{64} << 10;
constexpr int tab_twips = 8 * 144;  // 8 columns of Courier New at 12 points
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
        block_is_prose_ = false;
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
        block_is_prose_ = false;
        if (!holding_) return;
        release_as_prose();
        holding_ = false;
    }
    void write_page_break() override {
        // Only a page that holds something ends.
        if (!page_has_text_) return;
        page_has_text_ = false;
        break_pending_ = true;
    }

    void start_line() {
        shape_.start_line();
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
        if (block_is_prose_) {
            holding_ = false;
            open_line(Box::prose, layout_now());
            return;
        }
        holding_ = true;
        if (held_.empty()) {
            held_layout_ = layout_now();
        } else {
            held_ += "\\line ";
            held_rtf_ = RtfText{};
        }
    }

    // A centred line whose blanks were all that it held is none: its line
    // break goes with it (when it is still at hand).
    void drop_empty_last_line() {
        if (!line_start_) return;
        constexpr std::string_view line_break = "\\line ";
        std::string& out = holding_ ? held_ : body_;
        if (!out.ends_with(line_break)) return;
        out.resize(out.size() - line_break.size());
        (holding_ ? held_rtf_ : body_rtf_) = RtfText{};
    }

    // A hard line has ended.
    void end_line() {
        drop_empty_last_line();
        if (!holding_ || held_.empty()) return;
        if (box_ == Box::columns || shape_.column_line()) {
            open_line(Box::columns, held_layout_);
            release_held();
        }
    }

    // Opens `box` for a line, ending the other one, or ends the line before
    // in the one open.
    void open_line(Box box, const Layout& layout) {
        if (box_ == box && box_layout_ == layout) {
            body_ += "\\line ";
            body_rtf_ = RtfText{};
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
        if (held_.size() <= ColumnShape::most_held) return;
        release_as_prose();
        holding_ = false;
        block_is_prose_ = true;
    }

    // Where the next piece of a line goes: the held block, or the body
    // (in a box, a prose one opened if none is).
    std::string& place() {
        if (holding_) return held_;
        if (box_ == Box::none) open_line(Box::prose, layout_now());
        return body_;
    }
    RtfText& place_rtf() { return holding_ ? held_rtf_ : body_rtf_; }

    void placed() {
        if (holding_) {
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
            if (holding_) shape_.text(text);
            line_start_ = false;
        }
        std::string& out = place();
        place_rtf().text(out, text);
        placed();
    }

    void write_tab() override {
        const bool measured = note_depth_ == 0 && comment_depth_ == 0;
        if (measured && line_start_ && centred_or_will_be()) return;
        if (measured) {
            if (holding_) shape_.tab();
            line_start_ = false;
        }
        std::string& out = place();
        place_rtf().control(out, "tab");
        placed();
    }

    // Whether the line being written is, or will be, centred: what the
    // paragraph open says, or the command in force when one will open.
    bool centred_or_will_be() const {
        if (box_ == Box::columns) return false;
        return box_ == Box::prose && !holding_ ? centred_ : commands_.centred();
    }

    StyleSet shown(StyleSet wanted) const override {
        StyleSet set = wanted;
        if (set & bit(Style::double_strike)) set |= bit(Style::bold);
        // One run is either; superscript wins, as in the other targets.
        if (set & bit(Style::superscript)) set &= static_cast<StyleSet>(~bit(Style::subscript));
        return static_cast<StyleSet>(set & ~bit(Style::double_strike));
    }

    // A style is a group around its text, with the control word that turns
    // it on: the common part closes styles inner ones first.
    void open_style(Style style) override {
        const RtfControl control = rtf_style_control(style, true);
        std::string& out = place();
        RtfText& rtf = place_rtf();
        rtf.open_group(out);
        rtf.control(out, control.word, control.parameter);
        placed();
    }
    void close_style(Style) override {
        std::string& out = place();
        place_rtf().close_group(out);
        placed();
    }

    // ---- notes and comments

    bool notes_in_place() const override { return true; }

    void write_note_reference(int) override {
        std::string& out = place();
        RtfText& rtf = place_rtf();
        rtf.open_group(out);
        rtf.control(out, "super");
        rtf.control(out, "chftn");
        rtf.close_group(out);
        placed();
    }
    void note_text_begin(int) override {
        std::string& out = place();
        RtfText& rtf = place_rtf();
        rtf.open_group(out);
        rtf.control(out, "footnote");
        if (note_kind() == NoteKind::endnote) rtf.control(out, "ftnalt");
        rtf.control(out, "pard");
        rtf.control(out, "plain");
        rtf.control(out, "fs", note_font_size);
        rtf.open_group(out);
        rtf.control(out, "super");
        rtf.control(out, "chftn");
        rtf.close_group(out);
        rtf.text(out, " ");
        placed();
    }
    void note_text_end(int) override {
        std::string& out = place();
        place_rtf().close_group(out);
        placed();
    }

    void comment_begin() override {
        ++comment_depth_;
        std::string& out = place();
        RtfText& rtf = place_rtf();
        rtf.open_group(out);
        out += "\\*";
        rtf.control(out, "atnid");
        rtf.text(out, "C");
        rtf.close_group(out);
        rtf.open_group(out);
        out += "\\*";
        rtf.control(out, "atnauthor");
        rtf.text(out, "Comment");
        rtf.close_group(out);
        rtf.control(out, "chatn");
        rtf.open_group(out);
        out += "\\*";
        rtf.control(out, "annotation");
        rtf.control(out, "pard");
        rtf.control(out, "plain");
        placed();
    }
    void comment_end() override {
        if (comment_depth_ > 0) --comment_depth_;
        std::string& out = place();
        place_rtf().close_group(out);
        placed();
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
        const auto number = [this](std::string_view word, int value) {
            body_ += '\\';
            body_ += word;
            body_ += std::to_string(value);
        };
        if (kind == Break::first) {
            number("paperw", t.paper_width);
            number("paperh", t.paper_height);
            number("margl", t.left);
            number("margr", t.right);
            number("margt", t.top);
            number("margb", t.bottom);
            body_ += '\n';
        } else {
            body_ += "\\sect";
        }
        body_ += "\\sectd";
        if (kind == Break::continuous) body_ += "\\sbknone";
        number("pgwsxn", t.paper_width);
        number("pghsxn", t.paper_height);
        number("marglsxn", t.left);
        number("margrsxn", t.right);
        number("margtsxn", t.top);
        number("margbsxn", t.bottom);
        number("headery", t.header_from_top);
        number("footery", t.footer_from_bottom);
        if (t.columns > 1) {
            number("cols", t.columns);
            number("colsx", t.column_gap);
        }
        if (section.first_page_number) {
            body_ += "\\pgnrestart";
            number("pgnstarts", *section.first_page_number);
        }
        body_ += '\n';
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

    void write_running(std::string_view where, const std::vector<RunningLine>& lines) {
        RtfText rtf;
        rtf.open_group(body_);
        rtf.control(body_, where);
        if (lines.empty()) {
            rtf.control(body_, "pard");
            rtf.control(body_, "plain");
            rtf.control(body_, "par");
        }
        for (const RunningLine& line : lines) {
            rtf.control(body_, "pard");
            rtf.control(body_, "plain");
            switch (line.align) {
            case RunningAlign::left:
                if (line.indent > 0) rtf.control(body_, "li", columns_to_twips(line.indent));
                break;
            case RunningAlign::centre: rtf.control(body_, "qc"); break;
            case RunningAlign::right: rtf.control(body_, "qr"); break;
            }
            for (const RunningPiece& piece : line.pieces) {
                if (!piece.page_number) {
                    rtf.text(body_, piece.text);
                    continue;
                }
                rtf.open_group(body_);
                rtf.control(body_, "field");
                rtf.open_group(body_);
                body_ += "\\*";
                rtf.control(body_, "fldinst");
                rtf.text(body_, "PAGE");
                rtf.close_group(body_);
                rtf.open_group(body_);
                rtf.control(body_, "fldrslt");
                rtf.close_group(body_);
                rtf.close_group(body_);
            }
            rtf.control(body_, "par");
        }
        rtf.close_group(body_);
        body_ += '\n';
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
    bool holding_ = false;
    bool block_is_prose_ = false;
    ColumnShape shape_;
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
