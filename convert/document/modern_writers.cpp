// The writers of the text, Markdown and HTML targets over the common part
// of the modern writers (ModernWriter, convert/document/modern_writer.h): each only
// says how the paragraphs, line breaks, styles and notes look.
#include "convert/document/modern_writers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "convert/document/modern_writer.h"
#include "convert/document/office_writer.h"
#include "convert/document/page_layout.h"
#include "convert/document/printed_writer.h"
#include "convert/document/rtf_writer.h"
#include "convert/document/text_scan.h"

namespace korvane {

namespace {

constexpr std::string_view no_break_space = "\xC2\xA0";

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
    bool pieces_written_as_whole() const override { return true; }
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
//
// CommonMark reads "*", "**" and "_" as emphasis only where they flank the
// text. An opening run must not be followed by whitespace, and where
// punctuation follows it, whitespace or punctuation must come before it; a
// closing run is the mirror image; "_" opens and closes only with
// whitespace or punctuation on its outer side, never inside a word. The
// writer therefore holds the markers that fall between two characters (a
// group: the closers, then the openers) until the character after them is
// written, and then writes them with an empty comment, "<!-- -->", on each
// side that would not flank: it shows nothing and, beginning with "<" and
// ending with ">", is punctuation on both of its sides. A comment goes
// before a marker only after a character, and after one only before a
// character, so none begins a line: a line that begins with "<!--" would
// be a raw HTML block, its escapes shown as written.
//
// Strikeout, superscript and subscript are inline HTML (<del>, <sup>,
// <sub>), which every CommonMark renderer passes on; "~~" is an extension
// that plain CommonMark shows as it stands.

// A character as emphasis sees it.
enum class Flank : std::uint8_t {
    space,        // whitespace (Unicode Zs too, no-break space included), or a line's edge
    punctuation,  // ASCII punctuation and Unicode's punctuation categories
    word,         // letters, digits, marks
    // A symbol (punctuation to CommonMark from 0.31 on, not before), or a
    // character of a script not listed here: taken as either.
    either,
};

bool in_ranges(char32_t c, std::span<const std::array<char32_t, 2>> ranges) {
    for (const auto& range : ranges) {
        if (c < range[0]) return false;
        if (c <= range[1]) return true;
    }
    return false;
}

Flank flank_of(char32_t c) {
    if (c < 128) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return Flank::space;
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return alphanumeric ? Flank::word : Flank::punctuation;
    }
    // Unicode's Zs category, as CommonMark's whitespace.
    if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
        c == 0x3000) {
        return Flank::space;
    }
    // The punctuation (P*) and the letters, digits and marks (L*, N*, M*)
    // of Latin, Greek and Cyrillic, of the general and supplemental
    // punctuation and of the CJK punctuation; the rest of those blocks are
    // symbols.
    static constexpr std::array<char32_t, 2> punctuation[] = {
        {0xA1, 0xA1},     {0xA7, 0xA7},     {0xAB, 0xAB},     {0xB6, 0xB7},     {0xBB, 0xBB},
        {0xBF, 0xBF},     {0x37E, 0x37E},   {0x387, 0x387},   {0x2010, 0x2027}, {0x2030, 0x2043},
        {0x2045, 0x2051}, {0x2053, 0x205E}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2E00, 0x2E2E},
        {0x2E30, 0x2E4F}, {0x2E52, 0x2E5D}, {0x3001, 0x3003}, {0x3008, 0x3011}, {0x3014, 0x301F},
        {0x3030, 0x3030}, {0x303D, 0x303D},
    };
    static constexpr std::array<char32_t, 2> words[] = {
        {0xAA, 0xAA},     {0xB2, 0xB3},     {0xB5, 0xB5},     {0xB9, 0xBA},     {0xBC, 0xBE},
        {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2C1},    {0x2C6, 0x2D1},   {0x2E0, 0x2E4},
        {0x2EC, 0x2EC},   {0x2EE, 0x2EE},   {0x300, 0x374},   {0x376, 0x377},   {0x37A, 0x37D},
        {0x37F, 0x37F},   {0x386, 0x386},   {0x388, 0x38A},   {0x38C, 0x38C},   {0x38E, 0x3A1},
        {0x3A3, 0x3F5},   {0x3F7, 0x481},   {0x483, 0x52F},   {0x2070, 0x2071}, {0x2074, 0x2079},
        {0x207F, 0x2089}, {0x2090, 0x209C}, {0x2E2F, 0x2E2F}, {0x3005, 0x3007}, {0x3021, 0x302F},
        {0x3031, 0x3035}, {0x3038, 0x303C},
    };
    if (in_ranges(c, punctuation)) return Flank::punctuation;
    if (in_ranges(c, words)) return Flank::word;
    return Flank::either;
}

// The length of the UTF-8 character that `lead` begins.
std::size_t character_length(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// The first and the last character of valid UTF-8 text (U+FFFD for what is
// not).
char32_t first_character(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return lead;
    const std::size_t length = character_length(lead);
    if (lead < 0xC0 || text.size() < length) return 0xFFFD;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return c;
}

char32_t last_character(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return first_character(text.substr(start));
}

constexpr std::string_view empty_comment = "<!-- -->";

class MarkdownWriter final : public ModernWriter {
public:
    using ModernWriter::ModernWriter;

private:
    // A marker waiting in the group: an emphasis run (`delimiter` its
    // character) or an inline tag (delimiter 0).
    struct Marker {
        std::string_view text;
        char delimiter;
        bool opening;
    };

    // Where the writing of one line stands. A numbered note's text is
    // written in a line of its own, between two of the body's.
    struct Line {
        bool at_line_start = true;
        bool digits = false;  // the line so far is digits
        bool after_reference = false;
        int column = 0;
        unsigned char previous = ' ';  // the last byte of text written
        Flank last = Flank::space;     // what the last character written is to emphasis
        std::array<Marker, std::size_t{2} * style_count> group{};
        int group_size = 0;
        // The character of each emphasis still open, innermost last: a
        // comment note's emphasis opens and closes inside the body's.
        std::array<char, std::size_t{2} * style_count> emphasis{};
        int emphasis_depth = 0;
    };

    void begin_paragraph() override { line_start(); }
    void end_paragraph() override { end_line('\n'); }
    void paragraph_gap(int) override { put('\n'); }
    void line_break() override {
        emit("\\\n");
        line_start();
    }
    void write_page_break() override {
        end_line('\n');
        put("---\n\n");
        line_start();
    }

    void write_text(std::string_view text) override {
        // Markers that go before the text: it does not start the line.
        if (line_.group_size > 0) line_.at_line_start = false;
        std::size_t i = 0;
        // After a note's reference, "(" would make it a link, ":" at a
        // paragraph's start a definition.
        if (line_.after_reference && (text[0] == '(' || text[0] == ':')) {
            const char escaped[2] = {'\\', text[0]};
            emit({escaped, 2});
            line_.previous = static_cast<unsigned char>(text[0]);
            i = 1;
        }
        // At a line's start, and while the line is digits (which "." or
        // ")" would make a list item), character by character.
        for (; i < text.size() && (line_.at_line_start || line_.digits); ++i) {
            const char ch = text[i];
            const auto c = static_cast<unsigned char>(ch);
            const bool first = line_.at_line_start;
            ++line_.column;
            if (c == ' ') {
                // Spaces that Markdown would fold away keep their width.
                emit(first || line_.previous == ' ' ? no_break_space : " ");
                line_.previous = ' ';
                line_.at_line_start = false;
                line_.digits = false;
                continue;
            }
            line_.at_line_start = false;
            const bool ordered_mark = line_.digits && (c == '.' || c == ')');
            line_.digits = (first || line_.digits) && c >= '0' && c <= '9';
            if (needs_escape(c) || ordered_mark ||
                (first && (c == '#' || c == '+' || c == '-' || c == '='))) {
                const char escaped[2] = {'\\', ch};
                emit({escaped, 2});
            } else {
                // A character of several bytes goes whole.
                const std::size_t n = std::min(character_length(c), text.size() - i);
                emit(text.substr(i, n));
                i += n - 1;
            }
            line_.previous = static_cast<unsigned char>(text[i]);
        }
        if (i < text.size()) write_within_line(text.substr(i));
    }

    // The characters that are Markdown's syntax wherever they stand.
    using Escaped = ByteSet<'\\', '`', '*', '_', '~', '[', ']', '<', '>', '&', '|', '!', '$'>;
    static bool needs_escape(unsigned char c) { return Escaped::has(c); }
    // What a character becomes depends on the text before it only through
    // the state of the line, which a piece leaves as the whole text would.
    bool pieces_written_as_whole() const override { return true; }

    // Text away from a line's start, after what is not digits: each
    // character as it stands but Markdown's syntax, escaped, and a space
    // after a space, which Markdown would fold away, a no-break space.
    void write_within_line(std::string_view text) {
        if (line_.group_size > 0) write_group(flank_of(first_character(text)));
        line_.column += static_cast<int>(utf8_characters(text));
        put_replacing<Escaped, 2>(text, true, line_.previous == ' ', [](char c) {
            return c == ' ' ? no_break_space : backslashed(c);
        });
        line_.previous = static_cast<unsigned char>(text.back());
        line_.last = flank_of(last_character(text));
        line_.after_reference = false;
    }

    // "\\" and `c`.
    static std::string_view backslashed(char c) {
        static constexpr auto pairs = [] {
            std::array<char, 512> bytes{};
            for (std::size_t b = 0; b < 256; ++b) {
                bytes[2 * b] = '\\';
                bytes[2 * b + 1] = static_cast<char>(b);
            }
            return bytes;
        }();
        return {&pairs[2 * static_cast<std::size_t>(static_cast<unsigned char>(c))], 2};
    }

    void write_tab() override {
        // Up to the next stop, in no-break spaces of two bytes each.
        static constexpr std::string_view blanks =
            "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0";
        static_assert(blanks.size() == tab_columns * no_break_space.size());
        const int width = tab_columns - line_.column % tab_columns;
        emit(blanks.substr(0, static_cast<std::size_t>(width) * no_break_space.size()));
        line_.column += width;
        line_.previous = ' ';
        line_.at_line_start = false;
        line_.digits = false;
    }

    // Underline as italics.
    StyleSet shown(StyleSet wanted) const override {
        StyleSet set = double_strike_as_bold(wanted);
        if (set & bit(Style::underline)) set |= bit(Style::italic);
        return static_cast<StyleSet>(set & ~bit(Style::underline));
    }

    void open_style(Style style) override { hold(marker(style, true)); }
    void close_style(Style style) override { hold(marker(style, false)); }

    // The marker that opens or closes a style shown.
    Marker marker(Style style, bool opening) {
        switch (style) {
        case Style::bold: return {"**", '*', opening};
        case Style::italic: return italic_marker(opening);
        case Style::strikeout: return {opening ? "<del>" : "</del>", 0, opening};
        case Style::superscript: return {opening ? "<sup>" : "</sup>", 0, opening};
        case Style::subscript: return {opening ? "<sub>" : "</sub>", 0, opening};
        default: return {{}, 0, opening};  // not shown
        }
    }

    // "_", which reads best, but inside a word, where only "*" opens; an
    // italics closes with the character it opened with.
    Marker italic_marker(bool opening) {
        const int most = static_cast<int>(line_.emphasis.size());
        char delimiter = '*';
        if (opening) {
            const Flank before = line_.group_size > 0 ? Flank::punctuation : line_.last;
            delimiter = flanks(before) ? '_' : '*';
            if (line_.emphasis_depth < most) line_.emphasis[line_.emphasis_depth] = delimiter;
            ++line_.emphasis_depth;
        } else if (line_.emphasis_depth > 0) {
            --line_.emphasis_depth;
            if (line_.emphasis_depth < most) delimiter = line_.emphasis[line_.emphasis_depth];
        }
        return {delimiter == '*' ? "*" : "_", delimiter, opening};
    }

    void hold(Marker marker) {
        if (marker.text.empty()) return;
        if (line_.group_size < static_cast<int>(line_.group.size())) {
            line_.group[line_.group_size++] = marker;
        }
    }

    static bool flanks(Flank side) { return side == Flank::space || side == Flank::punctuation; }

    // Writes the group, `after` being what follows it.
    void write_group(Flank after) {
        Flank before = line_.last;
        char run = 0;  // the emphasis character just written, which a run of the same would join
        for (int i = 0; i < line_.group_size; ++i) {
            const Marker& marker = line_.group[i];
            if (marker.delimiter == 0) {
                put(marker.text);
                before = Flank::punctuation;
                run = 0;
                continue;
            }
            Flank next = i + 1 < line_.group_size ? Flank::punctuation : after;
            bool comment_before = marker.delimiter == run;
            bool comment_after = false;
            if (marker.opening) {
                if (next == Flank::space) {
                    comment_after = true;
                    next = Flank::punctuation;
                }
                if ((marker.delimiter == '_' || next != Flank::word) && !flanks(before)) {
                    comment_before = true;
                }
            } else {
                if (before == Flank::space) {
                    comment_before = true;
                    before = Flank::punctuation;
                }
                if ((marker.delimiter == '_' || before != Flank::word) && !flanks(next)) {
                    comment_after = true;
                }
            }
            // Never at a line's start, which is whitespace to emphasis anyway.
            if (comment_before && !line_.at_line_start) put(empty_comment);
            put(marker.text);
            if (comment_after) put(empty_comment);
            line_.at_line_start = false;
            before = Flank::punctuation;
            run = comment_after ? '\0' : marker.delimiter;
        }
        line_.group_size = 0;
        line_.last = Flank::punctuation;
        line_.at_line_start = false;
    }

    // Writes a piece of the line (never empty), the markers held before it first.
    void emit(std::string_view bytes) {
        if (line_.group_size > 0) write_group(flank_of(first_character(bytes)));
        put(bytes);
        line_.last = flank_of(last_character(bytes));
        line_.after_reference = false;
    }

    // The line ends: what is held is written before `end`.
    void end_line(char end) {
        if (line_.group_size > 0) write_group(Flank::space);
        put(end);
    }

    void write_note_reference(int number) override {
        emit("[^" + std::to_string(number) + "]");
        line_.previous = ']';
        line_.after_reference = true;
    }
    void notes_begin() override { put('\n'); }
    void note_text_begin(int number) override {
        body_ = line_;
        line_ = Line{};
        put("[^" + std::to_string(number) + "]: ");
        line_.at_line_start = false;
        note_text_start_ = written().size();
    }
    void note_text_end(int number) override {
        if (line_.group_size > 0) write_group(Flank::space);
        // The notes are one paragraph, which plain CommonMark reads as the
        // definition of a link "^1" when it begins with "[^1]: " and a
        // destination (and a title) alone: its text would vanish. A
        // comment after it makes it more than that; it shows nothing.
        if (number == 1) {
            const std::string_view text = std::string_view(written()).substr(note_text_start_);
            if (may_be_link_definition(text)) {
                put(empty_comment);
                if (text.empty()) put(empty_comment);
            }
        }
        put('\n');
        line_ = body_;
    }
    void comment_begin() override {
        emit("\\[Comment: ");
        line_.previous = ' ';
        line_.at_line_start = false;
    }
    void comment_end() override {
        emit("\\]");
        line_.previous = ']';
    }

    // Whether `text` after "[^1]: " could be a link destination with
    // perhaps a title: nothing, one word, or a word and what opens a title.
    static bool may_be_link_definition(std::string_view text) {
        const auto blank = text.find_first_of(" \t");
        if (blank == std::string_view::npos) return true;
        const auto next = text.find_first_not_of(" \t", blank);
        return next == std::string_view::npos || text[next] == '"' || text[next] == '\'' ||
               text[next] == '(';
    }

    void line_start() {
        line_.at_line_start = true;
        line_.column = 0;
        line_.previous = ' ';
        line_.last = Flank::space;
        line_.digits = false;
    }

    Line line_;
    Line body_;  // the body's line while a note's text is written
    std::size_t note_text_start_ = 0;
};

// ---- HTML
//
// Prose is set in the page's proportional font. Lines that the author
// aligned in columns (ColumnShape says which) keep them, set in a
// fixed-pitch block (<pre class="columns">, tabs every 8 columns as
// WordStar sets them). Hard lines that stay prose keep their leading
// blanks as no-break spaces of one width, so lines indented alike start
// alike. A block's lines are held in their fixed-pitch form, which becomes
// prose by setting its spaces, tabs and line ends.

class HtmlWriter final : public ModernWriter {
public:
    HtmlWriter(ByteSink& sink, const ModernOptions& options, ModernMemory* memory)
        : ModernWriter(sink, options, memory), held_(ModernWriter::memory().held) {
        held_.clear();
    }

private:
    enum class Box : std::uint8_t { none, paragraph, columns };

    // The fixed-pitch form set as prose: a space after a space (or at a
    // line's start) is a no-break one, so that none folds away; a tab keeps
    // its stops; tags pass as they are.
    struct Prose {
        bool previous_space = true;
        bool in_tag = false;
    };

    void begin_document() override {
        put("<!DOCTYPE html>\n<html lang=\"");
        escape(options().language);
        put("\">\n<head>\n<meta charset=\"utf-8\">\n");
        if (!options().generator.empty()) {
            put("<meta name=\"generator\" content=\"");
            escape(options().generator);
            put("\">\n");
        }
        put("<title>");
        escape(name_as_text(options().title));
        put("</title>\n<style>\n"
            "body { max-width: 42em; margin: 2em auto; padding: 0 1em; line-height: 1.5;\n"
            "       font-family: Georgia, \"Times New Roman\", serif; }\n"
            ".tab { white-space: pre; tab-size: 8; }\n"
            "pre.columns { font-family: monospace, monospace; font-size: 0.85em; tab-size: 8;\n"
            "              line-height: 1.5; overflow-x: auto; }\n"
            "pre.columns sup, pre.columns sub { line-height: 0; }\n"
            "hr.page-break { border: none; border-top: 1px dashed #999; margin: 2em 0;\n"
            "                break-after: page; }\n"
            ".comment { color: #666; font-style: italic; }\n"
            ".notes { border-top: 1px solid #ccc; margin-top: 2em; font-size: 0.9em; }\n"
            "</style>\n</head>\n<body>\n");
    }
    void end_document() override { put("</body>\n</html>\n"); }

    void begin_paragraph() override { start_line(); }
    void end_paragraph() override {
        end_line();
        release_as_prose();
        close_box();
        block_.end_paragraph();
    }
    void paragraph_gap(int) override {}
    void line_break() override {
        end_line();
        start_line();
    }
    void line_joined() override {
        if (block_.wrapped()) release_as_prose();
    }
    void write_page_break() override { put("<hr class=\"page-break\">\n"); }

    void start_line() {
        if (!block_.start_line()) {
            open_line(Box::paragraph);
            return;
        }
        if (!held_.empty()) held_.push_back('\n');
    }

    // A hard line has ended.
    void end_line() {
        if (!block_.ends_in_columns(box_ == Box::columns)) return;
        open_line(Box::columns);
        put(held_.view());
        held_.clear();
    }

    // Opens `box` for a line, closing the other one, or ends the line
    // before in the one open.
    void open_line(Box box) {
        if (box_ == box) {
            put(box == Box::columns ? "\n" : "<br>\n");
            prose_.previous_space = true;
            return;
        }
        close_box();
        put(box == Box::columns ? "<pre class=\"columns\">" : "<p>");
        box_ = box;
        prose_ = Prose{};
    }

    void close_box() {
        if (box_ == Box::paragraph) put("</p>\n");
        if (box_ == Box::columns) put("</pre>\n");
        box_ = Box::none;
    }

    void release_as_prose() {
        if (held_.empty()) return;
        open_line(Box::paragraph);
        write_prose(held_.view(), prose_);
        held_.clear();
    }

    // Writes a piece of a line in its fixed-pitch form.
    void emit(std::string_view piece) {
        if (in_note_) {
            write_prose(piece, note_prose_);
        } else if (block_.holding()) {
            held_.append(piece);
            hold_no_longer_if_long();
        } else if (box_ == Box::columns) {
            put(piece);
        } else {
            if (box_ == Box::none) open_line(Box::paragraph);
            write_prose(piece, prose_);
        }
    }

    // emit() of a whole tag, which every form sets as it is.
    void emit_tag(std::string_view tag) {
        if (in_note_) {
            put(tag);
        } else if (block_.holding()) {
            held_.append(tag);
            hold_no_longer_if_long();
        } else {
            if (box_ == Box::none) open_line(Box::paragraph);
            put(tag);
        }
    }

    void hold_no_longer_if_long() {
        if (block_.too_long(held_.size())) release_as_prose();
    }

    // Bytes of the fixed-pitch form that prose sets otherwise (besides a
    // space after a space): a tab, a line end, the start of a tag.
    using Unfixed = ByteSet<'\t', '\n', '<'>;

    void write_prose(std::string_view piece, Prose& state) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < piece.size();) {
            if (state.in_tag) {
                const std::size_t close = piece.find('>', i);
                if (close == std::string_view::npos) break;
                state.in_tag = false;
                i = close + 1;
                continue;
            }
            // Characters and single spaces up to the next space after a
            // space, tab, line end or tag.
            const TextScan run = Unfixed::scan(piece, i, true, state.previous_space);
            state.previous_space = run.space_before;
            i = run.end;
            if (i == piece.size()) break;
            const char c = piece[i];
            if (c == '<') {
                state.in_tag = true;
                ++i;
                continue;
            }
            if (i > start) put(piece.substr(start, i - start));
            start = ++i;
            put(c == ' '    ? std::string_view("&nbsp;")
                : c == '\t' ? std::string_view("<span class=\"tab\">\t</span>")
                            : std::string_view("<br>\n"));
            state.previous_space = true;
        }
        if (start < piece.size()) put(piece.substr(start));
    }

    // In each form the state of the line (or of the block held) carries
    // from one piece to the next.
    bool pieces_written_as_whole() const override { return true; }
    void write_text(std::string_view text) override {
        if (in_note_) {
            write_prose_text(text, note_prose_);
        } else if (block_.holding()) {
            block_.text(text);
            escape_into(held_, text);
            hold_no_longer_if_long();
        } else if (box_ == Box::columns) {
            escape(text);
        } else {
            if (box_ == Box::none) open_line(Box::paragraph);
            write_prose_text(text, prose_);
        }
    }

    // The characters that HTML text writes as entities (entity_of).
    using Entities = ByteSet<'&', '<', '>', '"'>;

    static constexpr std::size_t longest_entity = 6;

    // Text escaped, its spaces as they are.
    static void escape_into(ByteBlock& out, std::string_view text) {
        append_replacing<Entities, longest_entity>(out, text, false, false, entity_of);
    }

    // Text escaped and set as prose: the same as escaping it and setting
    // the fixed-pitch form, in one pass.
    void write_prose_text(std::string_view text, Prose& state) {
        if (text.empty()) return;
        put_replacing<Entities, longest_entity>(text, true, state.previous_space, [](char c) {
            return c == ' ' ? std::string_view("&nbsp;") : entity_of(c);
        });
        state.previous_space = text.back() == ' ';
    }

    static std::string_view entity_of(char c) {
        switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        default: return {};
        }
    }

    void escape(std::string_view text) {
        put_replacing<Entities, longest_entity>(text, false, false, entity_of);
    }

    void write_tab() override {
        if (!in_note_) block_.tab();
        emit("\t");
    }

    StyleSet shown(StyleSet wanted) const override { return double_strike_as_bold(wanted); }

    // The opening and the closing tag of each style, in the order of Style
    // (double strike is shown as bold).
    static constexpr std::array<std::array<std::string_view, 2>, style_count> tags = {{
        {"<b>", "</b>"},
        {"<u>", "</u>"},
        {"<i>", "</i>"},
        {"<s>", "</s>"},
        {"<b>", "</b>"},
        {"<sup>", "</sup>"},
        {"<sub>", "</sub>"},
    }};
    void open_style(Style style) override { emit_tag(tags[static_cast<std::size_t>(style)][0]); }
    void close_style(Style style) override { emit_tag(tags[static_cast<std::size_t>(style)][1]); }

    void write_note_reference(int number) override {
        const std::string n = std::to_string(number);
        emit("<sup class=\"note-ref\" id=\"ref-" + n + "\"><a href=\"#note-" + n + "\">" + n +
             "</a></sup>");
    }
    void notes_begin() override { put("<div class=\"notes\">\n<h2>Notes</h2>\n<ol>\n"); }
    void note_text_begin(int number) override {
        put("<li id=\"note-" + std::to_string(number) + "\">");
        in_note_ = true;
        note_prose_ = Prose{};
    }
    void note_text_end(int number) override {
        in_note_ = false;
        put(" <a class=\"back\" href=\"#ref-" + std::to_string(number) + "\">&#8617;</a></li>\n");
    }
    void notes_end() override { put("</ol>\n</div>\n"); }
    void comment_begin() override { emit("<span class=\"comment\">[Comment: "); }
    void comment_end() override { emit("]</span>"); }

    Box box_ = Box::none;
    ByteBlock& held_;  // the block's lines not yet written, in fixed-pitch form
    ColumnBlock block_;
    Prose prose_;
    bool in_note_ = false;  // writing a numbered note's text, into the note store
    Prose note_prose_;
};

std::unique_ptr<ModernWriter> make_writer(ByteSink& sink, const ModernOptions& options,
                                          ModernMemory& memory) {
    switch (options.target) {
    case ModernTarget::markdown: return std::make_unique<MarkdownWriter>(sink, options, &memory);
    case ModernTarget::html: return std::make_unique<HtmlWriter>(sink, options, &memory);
    case ModernTarget::docx: return make_docx_writer(sink, options);
    case ModernTarget::odt: return make_odt_writer(sink, options);
    case ModernTarget::rtf: return make_rtf_writer(sink, options);
    case ModernTarget::text:
    case ModernTarget::printed:  // laid out on pages instead (make_pages)
    case ModernTarget::pdf: break;
    }
    return std::make_unique<TextWriter>(sink, options, &memory);
}

// Where a printed target's pages go: the one place that picks its writer.
std::unique_ptr<PrintedPages> make_pages(ByteSink& sink, const ModernOptions& options) {
    switch (options.target) {
    case ModernTarget::pdf: return make_pdf_pages(sink, {options.paper, options.title});
    default: return make_printed_text(sink);
    }
}

}  // namespace

ModernConversion::ModernConversion(ByteSink& sink, const ModernOptions& options,
                                   ModernMemory& memory)
    : options_(options) {
    if (is_printed(options.target)) {
        pages_ = make_pages(sink, options_);
        writer_ = std::make_unique<PageLayout>(*pages_);
        wanted_ = PageLayout::wanted();
        return;
    }
    std::unique_ptr<ModernWriter> writer = make_writer(sink, options_, memory);
    writer->start();
    writer_ = std::move(writer);
    // Every writer joins soft-wrapped lines as the reader can, but those
    // that tell the lines that WordStar wrapped from those ended by hand;
    // plain text shows no styles.
    wanted_.soft_line_ends = options.all_events || options.target == ModernTarget::html ||
                             options.target == ModernTarget::docx ||
                             options.target == ModernTarget::odt ||
                             options.target == ModernTarget::rtf;
    wanted_.styles = options.all_events || options.target != ModernTarget::text;
    // RTF, DOCX and ODT set headers and footers on their pages.
    wanted_.running_lines = options.target == ModernTarget::rtf ||
                            options.target == ModernTarget::docx ||
                            options.target == ModernTarget::odt;
}

ModernConversion::~ModernConversion() = default;

void ModernConversion::finish() {
    if (pages_) {
        static_cast<PageLayout&>(*writer_).finish();
        return;
    }
    static_cast<ModernWriter&>(*writer_).finish();
}

ReadSummary convert_to_modern(ByteSource& source, ByteSink& sink, const ModernOptions& options,
                              ModernMemory* memory) {
    std::unique_ptr<ModernMemory> own;
    if (memory == nullptr) {
        own = std::make_unique<ModernMemory>();
        memory = own.get();
    }
    ModernConversion conversion(sink, options, *memory);
    const ReadSummary summary = read_document(source, conversion.events(), conversion.wanted(),
                                              options.upper_half, &memory->reader);
    conversion.finish();
    return summary;
}

}  // namespace korvane
