// The writers of the modern targets. ModernWriter takes the reader's events
// and decides what the three targets share:
//
// - dot-command lines are left out with their line ends; comment lines
//   (".." and ".ig") and comment and annotation notes too, unless they are
//   kept, then marked as comments where they stand; header and footer
//   lines too, unless they are kept, then each a paragraph of its own
//   where it is set;
// - a soft return joins two lines with one space (none after a soft
//   hyphen); a hard return ends a line; an empty line ends a paragraph. A
//   line end or a paragraph end is written only when more text follows,
//   so no paragraph ends in a line break and no document in empty lines;
// - the styles in force are opened just before the next character (after
//   the spaces before it) and closed just after the last one (before the
//   spaces after it), inner ones first, and all of them at the end of each
//   line, paragraph, note and comment; a style still toggled on opens
//   again on the next line;
// - footnotes and endnotes are numbered 1, 2, ... in the order of their
//   references; their text is written to a store and follows the body.
//
// The target writers below only say how each of these looks.
#include "convert/modern_writers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace korvane {

namespace {

constexpr std::size_t flush_size = std::size_t{256} << 10;
constexpr std::string_view no_break_space = "\xC2\xA0";

using StyleSet = std::uint8_t;

constexpr StyleSet bit(Style style) {
    return static_cast<StyleSet>(1u << static_cast<int>(style));
}

// Notes waiting for the end of the document: in memory up to a point,
// then in a temporary file, so that no number of notes grows the memory.
class NoteStore {
public:
    NoteStore() = default;
    ~NoteStore() {
        if (file_ != nullptr) std::fclose(file_);
    }
    NoteStore(const NoteStore&) = delete;
    NoteStore& operator=(const NoteStore&) = delete;

    std::string& buffer() { return buffer_; }

    bool empty() const { return buffer_.empty() && file_ == nullptr; }

    // Moves the buffer to the file once it is large.
    void spill_if_large() {
        if (buffer_.size() < spill_size) return;
        if (file_ == nullptr) {
            file_ = std::tmpfile();
            if (file_ == nullptr)
                throw std::runtime_error("cannot make a temporary file for notes");
        }
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            throw std::runtime_error("cannot write the temporary file for notes");
        }
        buffer_.clear();
    }

    void copy_to(ByteSink& sink) {
        if (file_ != nullptr) {
            std::rewind(file_);
            std::array<char, 1 << 16> chunk;
            for (;;) {
                const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
                if (n == 0) break;
                sink.write({chunk.data(), n});
            }
            if (std::ferror(file_))
                throw std::runtime_error("cannot read the temporary file for notes");
        }
        sink.write(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t spill_size = std::size_t{1} << 20;
    std::string buffer_;
    std::FILE* file_ = nullptr;
};

class ModernWriter : public DocumentEvents {
public:
    ModernWriter(ByteSink& sink, const ModernOptions& options) : sink_(sink), options_(options) {
        main_.reserve(flush_size + 4096);
        out_ = &main_;
    }

    void start() { begin_document(); }

    void finish() {
        if (note_ != Note::none) note_end();
        if (dot_ != Dot::none) line_end(LineEnd::hard);
        end_paragraph_if_open();
        if (!notes_.empty()) {
            notes_begin();
            flush_main();
            notes_.copy_to(sink_);
            notes_end();
        }
        end_document();
        flush_main();
    }

    // ---- the reader's events

    void text(std::string_view run) override {
        if (dropping()) return;
        if (dot_ == Dot::comment) {
            if (!flow_.line_has_text) {
                settle(flow_);
                write_held_spaces();
                comment_begin();
                flow_.line_has_text = true;
            }
            write_text(run);
            return;
        }
        if (dot_ == Dot::header && !flow_.line_has_text && flow_.in_paragraph) {
            // A header's text is a paragraph of its own.
            flow_.pending = Pending::paragraph;
        }
        content(run);
    }

    void tab() override {
        if (dropping()) return;
        if (dot_ == Dot::comment || dot_ == Dot::header) {
            text(" ");
            return;
        }
        settle(flow_);
        sync_styles(true);
        write_held_spaces();
        write_tab();
        flow_.line_has_text = true;
    }

    void line_end(LineEnd end) override {
        if (note_ == Note::dropped) return;
        if (dot_ != Dot::none) {
            if (dot_ == Dot::comment && flow_.line_has_text) {
                comment_end();
                flow_.pending = Pending::line_break;
            }
            if (dot_ == Dot::header) {
                flow_.wanted = header_saved_wanted_;
                if (flow_.line_has_text) {
                    flow_.pending = Pending::paragraph;
                    flow_.blank_lines = 0;
                    flow_.held_spaces = 0;
                }
            }
            dot_ = Dot::none;
            flow_.line_has_text = false;
            return;
        }
        flow_.held_spaces = 0;
        if (note_ != Note::none) {
            // A note is one paragraph: its lines join.
            if (flow_.line_has_text) {
                flow_.pending = end == LineEnd::soft_in_word ? Pending::nothing : Pending::space;
            }
            flow_.line_has_text = false;
            return;
        }
        if (end != LineEnd::hard) {
            if (flow_.line_has_text) {
                flow_.pending = end == LineEnd::soft ? Pending::space : Pending::nothing;
            }
        } else if (flow_.line_has_text) {
            flow_.pending = Pending::line_break;
        } else if (flow_.in_paragraph) {
            flow_.pending = Pending::paragraph;
            ++flow_.blank_lines;
        }
        flow_.line_has_text = false;
    }

    void page_break() override {
        if (dropping() || note_ != Note::none) return;
        end_paragraph_if_open();
        write_page_break();
    }

    void style(Style style, bool on) override {
        if (dropping()) return;
        if (on) {
            flow_.wanted = static_cast<StyleSet>(flow_.wanted | bit(style));
        } else {
            flow_.wanted = static_cast<StyleSet>(flow_.wanted & ~bit(style));
        }
    }

    void dot_line(DotLine kind) override {
        if (dropping()) return;
        if (kind == DotLine::comment && options_.keep_comments) {
            dot_ = Dot::comment;
        } else if (kind == DotLine::header && options_.keep_headers && note_ == Note::none) {
            dot_ = Dot::header;
        } else {
            dot_ = Dot::dropped;
        }
        if (dot_ == Dot::comment) {
            // The comment stands on a line of its own.
            sync_styles_to(0);
            flow_.line_has_text = false;
        }
        if (dot_ == Dot::header) {
            // Without the styles of the text around it.
            header_saved_wanted_ = flow_.wanted;
            flow_.wanted = 0;
            flow_.line_has_text = false;
        }
    }

    void note_begin(NoteKind kind) override {
        if (note_ != Note::none) return;
        const bool numbered = kind == NoteKind::footnote || kind == NoteKind::endnote;
        // A note in a dot-command line goes with the line.
        if (dot_ != Dot::none || (!numbered && !options_.keep_comments)) {
            note_ = Note::dropped;
            return;
        }
        settle(flow_);
        sync_styles(true);
        write_held_spaces();
        flow_.line_has_text = true;
        saved_ = flow_;
        flow_ = Flow{};
        flow_.in_paragraph = true;
        if (numbered) {
            note_ = Note::numbered;
            note_number_ = ++notes_written_;
            write_note_reference(note_number_);
            out_ = &notes_.buffer();
            note_text_begin(note_number_);
        } else {
            note_ = Note::comment;
            comment_begin();
        }
    }

    void note_end() override {
        const Note note = note_;
        note_ = Note::none;
        if (note == Note::none || note == Note::dropped) return;
        // A dot line inside the note ends with it.
        if (dot_ == Dot::comment && flow_.line_has_text) comment_end();
        dot_ = Dot::none;
        sync_styles_to(0);
        if (note == Note::numbered) {
            note_text_end(note_number_);
            out_ = &main_;
            notes_.spill_if_large();
        } else {
            comment_end();
        }
        flow_ = saved_;
    }

protected:
    // ---- what each target says

    virtual void begin_document() {}
    virtual void end_document() {}
    virtual void begin_paragraph() {}
    virtual void end_paragraph() = 0;
    virtual void paragraph_gap(int blank_lines) = 0;
    virtual void line_break() = 0;
    virtual void write_page_break() = 0;
    virtual void write_text(std::string_view text) = 0;  // characters and spaces
    virtual void write_tab() = 0;
    virtual StyleSet shown(StyleSet wanted) const = 0;  // the styles this target can show
    virtual void open_style(Style) {}
    virtual void close_style(Style) {}
    virtual void write_note_reference(int number) = 0;
    virtual void note_text_begin(int number) = 0;
    virtual void note_text_end(int number) = 0;
    virtual void notes_begin() {}
    virtual void notes_end() {}
    virtual void comment_begin() = 0;
    virtual void comment_end() = 0;

    void put(std::string_view bytes) {
        out_->append(bytes);
        if (out_ == &main_ && main_.size() >= flush_size) flush_main();
    }
    void put(char c) { out_->push_back(c); }

    const ModernOptions& options() const { return options_; }

private:
    enum class Pending : std::uint8_t { none, nothing, space, line_break, paragraph };
    enum class Dot : std::uint8_t { none, dropped, comment, header };
    enum class Note : std::uint8_t { none, dropped, numbered, comment };

    // Where one flow of text (the body, or one note or comment) stands.
    struct Flow {
        StyleSet wanted = 0;                    // toggled on, as the reader says
        std::array<Style, style_count> open{};  // opened, outermost first
        int open_count = 0;
        bool in_paragraph = false;
        bool line_has_text = false;  // of the line being read
        Pending pending = Pending::none;
        int blank_lines = 0;
        std::size_t held_spaces = 0;  // after the last character, not yet written
    };

    bool dropping() const { return note_ == Note::dropped || dot_ == Dot::dropped; }

    void content(std::string_view run) {
        if (flow_.wanted == 0 && flow_.open_count == 0) {
            // No style to open or close: the run goes as it is, but for
            // the spaces at its end, which wait for what follows.
            std::size_t trail = 0;
            while (trail < run.size() && run[run.size() - 1 - trail] == ' ') ++trail;
            settle(flow_);
            if (trail < run.size()) {
                write_held_spaces();
                write_text(run.substr(0, run.size() - trail));
                flow_.held_spaces = trail;
            } else {
                flow_.held_spaces += trail;
            }
            flow_.line_has_text = true;
            return;
        }
        std::size_t lead = 0;
        while (lead < run.size() && run[lead] == ' ') ++lead;
        if (lead == run.size()) {
            settle(flow_);
            flow_.held_spaces += lead;
            flow_.line_has_text = true;
            return;
        }
        std::size_t trail = 0;
        while (run[run.size() - 1 - trail] == ' ') ++trail;
        settle(flow_);
        sync_styles(true);
        flow_.held_spaces += lead;
        write_held_spaces();
        sync_styles(false);
        write_text(run.substr(lead, run.size() - lead - trail));
        flow_.held_spaces = trail;
        flow_.line_has_text = true;
    }

    void write_held_spaces() {
        static constexpr std::string_view spaces = "                                ";
        while (flow_.held_spaces > 0) {
            const std::size_t n = std::min(flow_.held_spaces, spaces.size());
            flow_.held_spaces -= n;
            write_text(spaces.substr(0, n));
        }
    }

    // What the last line end left to do, now that more text follows.
    void settle(Flow& flow) {
        const Pending pending = flow.pending;
        flow.pending = Pending::none;
        // The space of a soft return waits like any space after a word, so
        // that a style ending there closes before it.
        if (pending == Pending::space) ++flow.held_spaces;
        if (note_ != Note::none) return;
        if (!flow.in_paragraph || pending == Pending::paragraph) {
            if (flow.in_paragraph) {
                sync_styles_to(0);
                end_paragraph();
                paragraph_gap(flow.blank_lines);
            }
            flow.blank_lines = 0;
            flow.in_paragraph = true;
            begin_paragraph();
            return;
        }
        if (pending == Pending::line_break) {
            // Markdown cannot close a style at the start of a line.
            sync_styles_to(0);
            line_break();
        }
    }

    void end_paragraph_if_open() {
        sync_styles_to(0);
        if (flow_.in_paragraph) end_paragraph();
        flow_.in_paragraph = false;
        flow_.pending = Pending::none;
        flow_.blank_lines = 0;
        flow_.held_spaces = 0;
    }

    // closers_only: close what is no longer wanted, open nothing yet.
    void sync_styles(bool closers_only) {
        const StyleSet target = shown(flow_.wanted);
        int keep = 0;
        while (keep < flow_.open_count && (target & bit(flow_.open[keep])) != 0) ++keep;
        while (flow_.open_count > keep) close_style(flow_.open[--flow_.open_count]);
        if (closers_only) return;
        for (int s = 0; s < style_count; ++s) {
            const auto style = static_cast<Style>(s);
            if ((target & bit(style)) == 0) continue;
            bool is_open = false;
            for (int i = 0; i < flow_.open_count; ++i) is_open = is_open || flow_.open[i] == style;
            if (is_open) continue;
            open_style(style);
            flow_.open[flow_.open_count++] = style;
        }
    }

    void sync_styles_to(StyleSet none_wanted) {
        const StyleSet wanted = flow_.wanted;
        flow_.wanted = none_wanted;
        sync_styles(true);
        flow_.wanted = wanted;
    }

    void flush_main() {
        if (main_.empty()) return;
        sink_.take(main_);
        main_.reserve(flush_size + 4096);
    }

    ByteSink& sink_;
    const ModernOptions& options_;
    std::string main_;
    std::string* out_;
    NoteStore notes_;
    Flow flow_;
    Flow saved_;
    Dot dot_ = Dot::none;
    StyleSet header_saved_wanted_ = 0;  // the text's styles, while a header line is read
    Note note_ = Note::none;
    int notes_written_ = 0;
    int note_number_ = 0;
};

// ---- plain text: the words and the lines, nothing else

class TextWriter final : public ModernWriter {
public:
    using ModernWriter::ModernWriter;

private:
    void end_paragraph() override { put('\n'); }
    void paragraph_gap(int blank_lines) override {
        for (int i = 0; i < std::max(blank_lines, 1); ++i) put('\n');
    }
    void line_break() override { put('\n'); }
    void write_page_break() override { put('\f'); }
    void write_text(std::string_view text) override { put(text); }
    void write_tab() override { put('\t'); }
    StyleSet shown(StyleSet) const override { return 0; }
    void write_note_reference(int number) override { put("[" + std::to_string(number) + "]"); }
    void notes_begin() override { put('\n'); }
    void note_text_begin(int number) override { put("[" + std::to_string(number) + "] "); }
    void note_text_end(int) override { put('\n'); }
    void comment_begin() override { put("[Comment: "); }
    void comment_end() override { put(']'); }
};

// ---- Markdown

bool is_word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
}

class MarkdownWriter final : public ModernWriter {
public:
    using ModernWriter::ModernWriter;

private:
    void begin_paragraph() override { line_start(); }
    void end_paragraph() override { put('\n'); }
    void paragraph_gap(int) override { put('\n'); }
    void line_break() override {
        put("\\\n");
        line_start();
    }
    void write_page_break() override {
        put("\n---\n\n");
        line_start();
    }

    void write_text(std::string_view text) override {
        // A "_" that closed inside a word would not close: an empty comment
        // ends the word for Markdown and shows nothing.
        if (underscore_closed_ && !text.empty() &&
            is_word_byte(static_cast<unsigned char>(text[0]))) {
            put("<!-- -->");
        }
        underscore_closed_ = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Away from a line's start, a run of bytes that need nothing
            // goes in one piece.
            if (!at_line_start_ && !digits_) {
                std::size_t j = i;
                unsigned char before = previous_;
                for (; j < text.size(); ++j) {
                    const auto b = static_cast<unsigned char>(text[j]);
                    // A space after anything but a space is just a space.
                    if (b == ' ' ? before == ' ' : needs_escape(b)) break;
                    column_ += (b & 0xC0) != 0x80 ? 1 : 0;
                    before = b;
                }
                if (j > i) {
                    put(text.substr(i, j - i));
                    previous_ = static_cast<unsigned char>(text[j - 1]);
                    i = j;
                    if (i == text.size()) break;
                }
            }
            const char ch = text[i];
            const auto c = static_cast<unsigned char>(ch);
            const bool first = at_line_start_;
            if ((c & 0xC0) != 0x80) ++column_;
            if (c == ' ') {
                // Spaces that Markdown would fold away keep their width.
                if (first || previous_ == ' ') {
                    put(no_break_space);
                } else {
                    put(' ');
                }
                previous_ = ' ';
                at_line_start_ = false;
                digits_ = false;
                continue;
            }
            at_line_start_ = false;
            const bool ordered_mark = digits_ && (c == '.' || c == ')');
            digits_ = (first || digits_) && c >= '0' && c <= '9';
            if (needs_escape(c) || ordered_mark ||
                (first && (c == '#' || c == '+' || c == '-' || c == '='))) {
                put('\\');
            }
            put(ch);
            previous_ = c;
        }
    }

    static bool needs_escape(unsigned char c) {
        static constexpr auto escaped = [] {
            std::array<bool, 256> table{};
            for (const char e : std::string_view("\\`*_~[]<>&|!$")) {
                table[static_cast<unsigned char>(e)] = true;
            }
            return table;
        }();
        return escaped[c];
    }

    void write_tab() override {
        underscore_closed_ = false;
        const int width = 8 - column_ % 8;
        for (int i = 0; i < width; ++i) put(no_break_space);
        column_ += width;
        previous_ = ' ';
        at_line_start_ = false;
        digits_ = false;
    }

    StyleSet shown(StyleSet wanted) const override {
        StyleSet set = wanted;
        if (set & bit(Style::double_strike)) set |= bit(Style::bold);
        if (set & bit(Style::underline)) set |= bit(Style::italic);
        return static_cast<StyleSet>(set & ~(bit(Style::double_strike) | bit(Style::underline)));
    }

    void open_style(Style style) override {
        underscore_closed_ = false;
        put(marker(style, true));
        at_line_start_ = false;
        digits_ = false;
    }
    void close_style(Style style) override {
        const std::string_view mark = marker(style, false);
        put(mark);
        underscore_closed_ = mark == "_";
        previous_ = '*';
    }

    std::string_view marker(Style style, bool opening) {
        switch (style) {
        case Style::bold: return "**";
        case Style::italic:
            // "_" does not open inside a word; "*" does. A note's emphasis
            // opens and closes inside the body's, hence the stack.
            if (opening) {
                const std::string_view mark = is_word_byte(previous_) ? "*" : "_";
                if (emphasis_depth_ < emphasis_.size()) emphasis_[emphasis_depth_] = mark;
                ++emphasis_depth_;
                return mark;
            }
            if (emphasis_depth_ == 0) return "_";
            --emphasis_depth_;
            return emphasis_depth_ < emphasis_.size() ? emphasis_[emphasis_depth_] : "_";
        case Style::strikeout: return "~~";
        case Style::superscript: return opening ? "<sup>" : "</sup>";
        case Style::subscript: return opening ? "<sub>" : "</sub>";
        default: return "";
        }
    }

    void write_note_reference(int number) override {
        put("[^" + std::to_string(number) + "]");
        previous_ = ']';
    }
    void notes_begin() override { put('\n'); }
    void note_text_begin(int number) override {
        put("[^" + std::to_string(number) + "]: ");
        line_start();
        at_line_start_ = false;
    }
    void note_text_end(int) override { put('\n'); }
    void comment_begin() override {
        put("\\[Comment: ");
        previous_ = ' ';
        at_line_start_ = false;
    }
    void comment_end() override {
        put("\\]");
        previous_ = ']';
    }

    void line_start() {
        at_line_start_ = true;
        column_ = 0;
        previous_ = ' ';
        digits_ = false;
    }

    bool at_line_start_ = true;
    bool digits_ = false;  // the line so far is digits
    int column_ = 0;
    unsigned char previous_ = ' ';
    std::array<std::string_view, 4> emphasis_{};
    std::size_t emphasis_depth_ = 0;
    bool underscore_closed_ = false;  // the last thing written closed with "_"
};

// ---- HTML

class HtmlWriter final : public ModernWriter {
public:
    using ModernWriter::ModernWriter;

private:
    void begin_document() override {
        put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
        escape(name_as_text(options().title));
        put("</title>\n<style>\n"
            "body { max-width: 42em; margin: 2em auto; padding: 0 1em; line-height: 1.5;\n"
            "       font-family: Georgia, \"Times New Roman\", serif; }\n"
            ".tab { white-space: pre; tab-size: 8; }\n"
            "hr.page-break { border: none; border-top: 1px dashed #999; margin: 2em 0;\n"
            "                break-after: page; }\n"
            ".comment { color: #666; font-style: italic; }\n"
            ".notes { border-top: 1px solid #ccc; margin-top: 2em; font-size: 0.9em; }\n"
            "</style>\n</head>\n<body>\n");
    }
    void end_document() override { put("</body>\n</html>\n"); }
    void begin_paragraph() override {
        put("<p>");
        previous_space_ = true;
    }
    void end_paragraph() override { put("</p>\n"); }
    void paragraph_gap(int) override {}
    void line_break() override {
        put("<br>\n");
        previous_space_ = true;
    }
    void write_page_break() override { put("<hr class=\"page-break\">\n"); }

    void write_text(std::string_view text) override {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A run that needs nothing goes in one piece: no character to
            // escape, and no space after a space.
            std::size_t j = i;
            bool space_before = previous_space_;
            for (; j < text.size(); ++j) {
                const char b = text[j];
                if (b == ' ' ? space_before : b == '&' || b == '<' || b == '>' || b == '"') break;
                space_before = b == ' ';
            }
            if (j > i) {
                put(text.substr(i, j - i));
                previous_space_ = space_before;
                i = j;
                if (i == text.size()) break;
            }
            const char c = text[i];
            if (c == ' ') {
                put(previous_space_ ? "&nbsp;" : " ");
                previous_space_ = true;
                continue;
            }
            previous_space_ = false;
            escape_char(c);
        }
    }

    void escape(std::string_view text) {
        for (const char c : text) escape_char(c);
    }

    void escape_char(char c) {
        switch (c) {
        case '&': put("&amp;"); break;
        case '<': put("&lt;"); break;
        case '>': put("&gt;"); break;
        case '"': put("&quot;"); break;
        default: put(c); break;
        }
    }

    void write_tab() override {
        put("<span class=\"tab\">\t</span>");
        previous_space_ = true;
    }

    StyleSet shown(StyleSet wanted) const override {
        StyleSet set = wanted;
        if (set & bit(Style::double_strike)) set |= bit(Style::bold);
        return static_cast<StyleSet>(set & ~bit(Style::double_strike));
    }

    static std::string_view tag(Style style) {
        switch (style) {
        case Style::bold: return "b";
        case Style::underline: return "u";
        case Style::italic: return "i";
        case Style::strikeout: return "s";
        case Style::superscript: return "sup";
        case Style::subscript: return "sub";
        default: return "b";
        }
    }
    void open_style(Style style) override {
        put('<');
        put(tag(style));
        put('>');
    }
    void close_style(Style style) override {
        put("</");
        put(tag(style));
        put('>');
    }

    void write_note_reference(int number) override {
        const std::string n = std::to_string(number);
        put("<sup class=\"note-ref\" id=\"ref-" + n + "\"><a href=\"#note-" + n + "\">" + n +
            "</a></sup>");
        previous_space_ = false;
    }
    void notes_begin() override { put("<div class=\"notes\">\n<h2>Notes</h2>\n<ol>\n"); }
    void note_text_begin(int number) override {
        put("<li id=\"note-" + std::to_string(number) + "\">");
        previous_space_ = true;
    }
    void note_text_end(int number) override {
        put(" <a class=\"back\" href=\"#ref-" + std::to_string(number) + "\">&#8617;</a></li>\n");
    }
    void notes_end() override { put("</ol>\n</div>\n"); }
    void comment_begin() override {
        put("<span class=\"comment\">[Comment: ");
        previous_space_ = true;
    }
    void comment_end() override {
        put("]</span>");
        previous_space_ = false;
    }

    bool previous_space_ = true;
};

std::unique_ptr<ModernWriter> make_writer(ByteSink& sink, const ModernOptions& options) {
    switch (options.target) {
    case ModernTarget::markdown: return std::make_unique<MarkdownWriter>(sink, options);
    case ModernTarget::html: return std::make_unique<HtmlWriter>(sink, options);
    case ModernTarget::text: break;
    }
    return std::make_unique<TextWriter>(sink, options);
}

}  // namespace

ReadSummary convert_to_modern(ByteSource& source, ByteSink& sink, const ModernOptions& options) {
    const auto writer = make_writer(sink, options);
    writer->start();
    // Every writer joins soft-wrapped lines as the reader can; plain text
    // shows no styles.
    WantedEvents wanted;
    wanted.soft_line_ends = options.all_events;
    wanted.styles = options.all_events || options.target != ModernTarget::text;
    const ReadSummary summary = read_document(source, *writer, wanted);
    writer->finish();
    return summary;
}

}  // namespace korvane
