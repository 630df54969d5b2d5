#include "convert/document/page_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "convert/document/column_lines.h"
#include "convert/document/modern_writer.h"
#include "convert/document/text_scan.h"

namespace korvane {
namespace {

// A line of the page's own, 6 to the inch, in 1/48 inch.
constexpr int page_line_height = 8;
// The rule above a page's footnotes, in columns.
constexpr int note_rule_columns = 20;
// Lines and run texts kept for reuse, at most: a page's worth, and none
// that has grown large (a line of many styles, a long run).
constexpr std::size_t most_spare_lines = 1024;
constexpr std::size_t most_spare_texts = 2048;
constexpr std::size_t largest_spare_runs = 16;
constexpr std::size_t largest_spare_text = 512;
// A longer line (of plain text, say) goes on on the next line, as a
// printer's carriage would take it: so a page's memory has a bound.
constexpr std::size_t longest_printed_line = 1024;

// Characters, not bytes, of UTF-8 text: the columns it takes.
int columns_of(std::string_view utf8) {
    return static_cast<int>(utf8_characters(utf8));
}

int whole(double value) {
    return static_cast<int>(std::lround(value));
}

// The page of a PageSetup in whole lines and columns, with room for one
// line of text whatever the margins.
struct Geometry {
    int length = 66;
    int top = 3;
    int bottom = 8;
    int text = 55;
    int header_margin = 2;
    int footer_margin = 2;
    int offset = 8;

    explicit Geometry(const PageSetup& page)
        : length(std::max(1, whole(page.page_length))),
          top(std::clamp(whole(page.top_margin), 0, length - 1)),
          bottom(std::clamp(whole(page.bottom_margin), 0, length - top - 1)),
          text(length - top - bottom),
          header_margin(std::max(0, whole(page.header_margin))),
          footer_margin(std::max(0, whole(page.footer_margin))),
          offset(std::max(0, whole(page.page_offset))) {}
};

// Adds `columns` blanks before the line's text.
void indent(PrintedLine& line, int columns) {
    if (columns <= 0 || line.runs.empty()) return;
    if (line.runs.empty() || line.runs.front().styles != 0) {
        line.runs.insert(line.runs.begin(), PrintedRun{});
    }
    line.runs.front().text.insert(0, static_cast<std::size_t>(columns), ' ');
}

}  // namespace

// The lines handed on and the texts of their runs, kept (up to a point)
// with their memory for the lines to come: a page after the first
// allocates nothing.
struct PageLayout::Spares {
    std::vector<std::string> texts;
    std::vector<PrintedLine> lines;

    PrintedLine line() {
        if (lines.empty()) return {};
        PrintedLine line = std::move(lines.back());
        lines.pop_back();
        line.height = page_line_height;
        return line;
    }
    std::string text() {
        if (texts.empty()) return {};
        std::string text = std::move(texts.back());
        texts.pop_back();
        return text;
    }
    void keep(PrintedLine& line) {
        for (PrintedRun& run : line.runs) {
            if (texts.size() == most_spare_texts) break;
            if (run.text.capacity() > largest_spare_text) continue;
            run.text.clear();
            texts.push_back(std::move(run.text));
        }
        line.runs.clear();
        if (lines.size() < most_spare_lines && line.runs.capacity() <= largest_spare_runs) {
            lines.push_back(std::move(line));
        }
    }
};

// A line being read, in runs of one set of styles each.
struct PageLayout::Builder {
    explicit Builder(Spares& spares) : spares_(spares) {}

    PrintedLine line;
    std::uint8_t styles = 0;
    int lead = 0;  // blanks before each line's text: the page offset it is read for

    void put(std::string_view utf8, std::uint8_t with_styles) {
        if (utf8.empty()) return;
        if (line.runs.empty() && lead > 0) {
            line.runs.push_back({spares_.text(), 0});
            line.runs.back().text.append(static_cast<std::size_t>(lead), ' ');
            line_lead_ = lead;
        }
        if (line.runs.empty() || line.runs.back().styles != with_styles) {
            line.runs.push_back({spares_.text(), with_styles});
        }
        line.runs.back().text.append(utf8);
        bytes_ += utf8.size();
    }
    void put(std::string_view utf8) { put(utf8, styles); }

    // The document's text: adds what fits of `utf8` (whole characters)
    // and returns the rest, which goes on the next line.
    std::string_view fill(std::string_view utf8) {
        std::size_t fits = utf8.size();
        if (bytes_ + fits > longest_printed_line) {
            fits = longest_printed_line - std::min(bytes_, longest_printed_line);
            while (fits > 0 && (static_cast<unsigned char>(utf8[fits]) & 0xC0) == 0x80) --fits;
            if (fits == 0 && line.runs.empty()) fits = utf8.size();
        }
        put(utf8.substr(0, fits));
        return utf8.substr(fits);
    }

    // To the next tab stop from the line's start.
    void tab() {
        static constexpr std::string_view blanks = "        ";
        int column = -line_lead_;
        for (const PrintedRun& run : line.runs) column += columns_of(run.text);
        put(blanks.substr(0, static_cast<std::size_t>(tab_columns - column % tab_columns)));
    }

    bool ends_with_hyphen() const {
        return !line.runs.empty() && line.runs.back().text.ends_with('-');
    }

    // The line read so far, taken, and the blanks it begins with; the
    // builder starts a new one.
    PrintedLine take(int& blanks) {
        PrintedLine taken = std::move(line);
        line = spares_.line();
        bytes_ = 0;
        blanks = std::exchange(line_lead_, 0);
        return taken;
    }
    PrintedLine take() {
        int blanks = 0;
        return take(blanks);
    }

private:
    Spares& spares_;
    std::size_t bytes_ = 0;  // of the text, the lead aside
    int line_lead_ = 0;
};

// The endnotes, kept for the end of the text: each line its runs, each
// run byte 1, its styles' byte and its text, the line ended by byte 10
// (the text holds no control bytes).
struct PageLayout::Endnotes final : ByteSink {
    NoteStore store;
    PageLayout* layout = nullptr;
    // Reading the store back.
    enum class Expect : std::uint8_t { text, styles } expect = Expect::text;
    std::uint8_t styles = 0;
    std::unique_ptr<Builder> line;

    void keep(const PrintedLine& printed) {
        std::string& out = store.buffer();
        for (const PrintedRun& run : printed.runs) {
            out.push_back(1);
            out.push_back(static_cast<char>(run.styles));
            out.append(run.text);
        }
        out.push_back(10);
        store.spill_if_large();
    }

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (expect == Expect::styles) {
                styles = static_cast<std::uint8_t>(bytes.front());
                expect = Expect::text;
                bytes.remove_prefix(1);
                continue;
            }
            const std::size_t stop = bytes.find_first_of("\x01\n");
            line->put(bytes.substr(0, stop), styles);
            if (stop == std::string_view::npos) return;
            if (bytes[stop] == 1) {
                expect = Expect::styles;
            } else {
                PrintedLine done = line->take();
                layout->place(done, page_line_height, 0);
            }
            bytes.remove_prefix(stop + 1);
        }
    }
};

PageLayout::PageLayout(PrintedPages& pages)
    : pages_(pages),
      spares_(std::make_unique<Spares>()),
      body_(std::make_unique<Builder>(*spares_)),
      note_(std::make_unique<Builder>(*spares_)),
      endnotes_(std::make_unique<Endnotes>()) {
    body_->lead = Geometry(commands_.page()).offset;
}

PageLayout::~PageLayout() = default;

PageLayout::Builder& PageLayout::builder() {
    return in_ == In::body ? *body_ : *note_;
}

void PageLayout::text(std::string_view utf8) {
    switch (in_) {
    case In::dot: commands_.text(utf8); return;
    case In::dropped_note: return;
    default:
        while (!(utf8 = builder().fill(utf8)).empty()) {
            const In in = in_;
            line_end(LineEnd::soft);
            in_ = in;
        }
    }
}

void PageLayout::tab() {
    switch (in_) {
    case In::dot: commands_.tab(); return;
    case In::dropped_note: return;
    default: builder().tab();
    }
}

void PageLayout::page_number() {
    if (in_ == In::dot) commands_.page_number();
}

void PageLayout::style(Style style, bool on) {
    if (in_ == In::dot || in_ == In::dropped_note) return;
    Builder& b = builder();
    b.styles = on ? b.styles | style_bit(style) : b.styles & ~style_bit(style);
}

void PageLayout::dot_line(DotLine kind, std::string_view command) {
    // A note prints no dot line of its own.
    if (in_ != In::body) return;
    in_ = In::dot;
    commands_.dot_line(kind, command);
}

void PageLayout::line_end(LineEnd end) {
    const bool soft_hyphen = end == LineEnd::soft_in_word;
    switch (in_) {
    case In::dot: {
        in_ = In::body;
        commands_.line_end();
        const std::optional<double> wanted = commands_.take_conditional_page();
        if (wanted && page_open_ && has_text() &&
            body_room() - used_ < whole(*wanted) * commands_.line_height()) {
            emit_page();
        }
        return;
    }
    case In::body: end_body_line(soft_hyphen); return;
    case In::footnote:
    case In::endnote: {
        if (soft_hyphen && !note_->ends_with_hyphen()) note_->put("-");
        PrintedLine line = note_->take();
        if (in_ == In::endnote) {
            endnotes_->keep(line);
        } else {
            line_notes_.push_back(std::move(line));
        }
        return;
    }
    case In::dropped_note: return;
    }
}

void PageLayout::page_break() {
    if (in_ != In::body) return;
    // What a form feed in a line has before it is a line of its own.
    if (!body_->line.runs.empty()) end_body_line(false);
    if (page_open_ && has_text()) emit_page();
}

void PageLayout::note_begin(NoteKind kind) {
    // A note in a note or in a dot line prints nothing, and leaves what it
    // stands in as it was.
    if (in_ != In::body) {
        if (nested_notes_++ == 0) {
            outside_note_ = in_;
            in_ = In::dropped_note;
        }
        return;
    }
    if (kind == NoteKind::footnote || kind == NoteKind::endnote) {
        const int number = kind == NoteKind::footnote ? ++footnotes_ : ++endnote_count_;
        note_reference(number);
        in_ = kind == NoteKind::footnote ? In::footnote : In::endnote;
        note_->styles = 0;
        note_->put(std::to_string(number), style_bit(Style::superscript));
        note_->put(" ");
    } else {
        in_ = In::dropped_note;
    }
}

void PageLayout::note_reference(int number) {
    body_->put(std::to_string(number), body_->styles | style_bit(Style::superscript));
}

void PageLayout::note_end() {
    if (nested_notes_ > 0) {
        if (--nested_notes_ == 0) in_ = outside_note_;
        return;
    }
    if (in_ == In::footnote || in_ == In::endnote) {
        if (!note_->line.runs.empty()) line_end(LineEnd::hard);
    }
    if (in_ != In::dot) in_ = In::body;
}

void PageLayout::end_body_line(bool soft_hyphen) {
    // A soft hyphen prints where it ends a line.
    if (soft_hyphen && !body_->ends_with_hyphen()) body_->put("-");
    int lead = 0;
    PrintedLine line = body_->take(lead);
    place(line, commands_.line_height(), lead);
}

int PageLayout::body_room() const {
    return room_;
}

void PageLayout::place(PrintedLine& line, int height, int lead) {
    if (!page_open_) open_page();
    const auto notes_height = [this] {
        int h = notes_.empty() && !line_notes_.empty() ? page_line_height : 0;
        for (const PrintedLine& note : line_notes_) h += note.height;
        return h;
    };
    int blanks = !has_text() ? 0 : commands_.line_spacing() - 1;
    if (used_ + height * (1 + blanks) + notes_height() > body_room() && has_text()) {
        emit_page();
        open_page();
        blanks = 0;
    }
    for (int i = 0; i < blanks; ++i) {
        page_.lines.push_back(spares_->line());
        page_.lines.back().height = height;
    }
    line.height = height;
    if (lead > offset_) {
        line.runs.front().text.erase(0, static_cast<std::size_t>(lead - offset_));
    } else {
        indent(line, offset_ - lead);
    }
    page_.lines.push_back(std::move(line));
    used_ += height * (1 + blanks);
    for (PrintedLine& note : line_notes_) indent(note, offset_);
    place_notes(line_notes_);
}

// The notes' lines at the page's foot, under the rule, as many as fit
// (one at least on a page that has room for nothing else); the rest on
// the next page.
void PageLayout::place_notes(std::vector<PrintedLine>& notes) {
    for (PrintedLine& note : notes) {
        const int rule = notes_.empty() ? page_line_height : 0;
        const bool alone = !has_text() && notes_.empty();
        if (!carried_notes_.empty() || (used_ + rule + note.height > body_room() && !alone)) {
            carried_notes_.push_back(std::move(note));
            continue;
        }
        if (rule != 0 && used_ + rule + note.height <= body_room()) {
            PrintedLine ruled = spares_->line();
            ruled.runs.push_back(
                {std::string(static_cast<std::size_t>(note_rule_columns), '-'), 0});
            indent(ruled, offset_);
            notes_.push_back(std::move(ruled));
            used_ += rule;
        }
        used_ += note.height;
        notes_.push_back(std::move(note));
    }
    notes.clear();
}

void PageLayout::open_page() {
    if (commands_.changed()) {
        section_ = commands_.take();
        if (section_.first_page_number) next_number_ = *section_.first_page_number;
    }
    const Geometry g(section_.page);
    room_ = g.text * page_line_height;
    offset_ = g.offset;
    page_.number = next_number_;
    next_number_ = std::min(next_number_ + 1, 1 << 30);
    page_open_ = true;
    used_ = 0;
    body_->lead = offset_;
    for (int i = 0; i < g.top; ++i) page_.lines.push_back(spares_->line());
    text_start_ = page_.lines.size();
    if (!carried_notes_.empty()) {
        std::vector<PrintedLine> carried = std::move(carried_notes_);
        carried_notes_.clear();
        place_notes(carried);
    }
}

// The headers or footers `lines` on the page's lines from `first` on.
void PageLayout::running_lines(const std::vector<RunningLine>& lines, std::size_t first,
                               bool footers) {
    const PageSetup& setup = section_.page;
    const int offset = Geometry(setup).offset;
    const int left = offset + whole(setup.left_margin);
    const bool numbers_alone =
        footers && std::all_of(section_.running.footer.begin(), section_.running.footer.end(),
                               [](const RunningLine& line) { return line.empty(); });
    const int width = std::max(1, whole(setup.right_margin - setup.left_margin));
    for (std::size_t i = 0; i < lines.size() && first + i < page_.lines.size(); ++i) {
        const RunningLine& running = lines[i];
        std::string text;
        for (const RunningPiece& piece : running.pieces) {
            text += piece.page_number ? std::to_string(page_.number) : piece.text;
        }
        if (text.empty()) continue;
        const int columns = columns_of(text);
        // A line set left stands at its blanks from column 1, as typed;
        // WordStar's own page number at its column.
        int at = offset + whole(running.indent);
        if (numbers_alone) at = offset + whole(section_.running.page_number_column) - 1;
        if (running.align == RunningAlign::centre) at = left + std::max(0, (width - columns) / 2);
        if (running.align == RunningAlign::right) at = left + std::max(0, width - columns);
        PrintedLine& line = page_.lines[first + i];
        line.runs.push_back({std::move(text), 0});
        indent(line, at);
    }
}

void PageLayout::emit_page() {
    const Geometry g(section_.page);
    const std::vector<RunningLine> headers = section_.running.headers();
    const int header_count = std::min(static_cast<int>(headers.size()), g.top);
    const int header_first =
        std::clamp(g.top - g.header_margin - header_count, 0, g.top - header_count);
    running_lines(headers, static_cast<std::size_t>(header_first), false);

    int filler = g.text * page_line_height - used_;
    for (; filler >= page_line_height; filler -= page_line_height) {
        page_.lines.push_back(spares_->line());
    }
    if (filler > 0) {
        page_.lines.push_back(spares_->line());
        page_.lines.back().height = filler;
    }
    for (PrintedLine& line : notes_) page_.lines.push_back(std::move(line));

    const std::size_t bottom_start = page_.lines.size();
    page_.lines.resize(bottom_start + static_cast<std::size_t>(g.bottom));
    const std::vector<RunningLine> footers = section_.running.footers(section_.page);
    const int footer_count = std::min(static_cast<int>(footers.size()), g.bottom);
    const int footer_first = std::min(g.footer_margin, g.bottom - footer_count);
    running_lines(footers, bottom_start + static_cast<std::size_t>(footer_first), true);

    pages_.page(page_);
    for (PrintedLine& line : page_.lines) spares_->keep(line);
    page_.lines.clear();
    notes_.clear();
    // The next page's offset, as far as it is known now.
    body_->lead = std::max(0, whole(commands_.page().page_offset));
    page_open_ = false;
    any_page_ = true;
}

void PageLayout::replay_endnotes() {
    if (endnote_count_ == 0) return;
    PrintedLine gap;
    place(gap, page_line_height, 0);
    endnotes_->layout = this;
    endnotes_->line = std::make_unique<Builder>(*spares_);
    endnotes_->store.copy_to(*endnotes_);
}

void PageLayout::finish() {
    if (in_ == In::dot) line_end(LineEnd::hard);
    in_ = In::body;
    if (!body_->line.runs.empty()) end_body_line(false);
    replay_endnotes();
    if (page_open_) emit_page();
    while (!carried_notes_.empty() || !any_page_) {
        open_page();
        emit_page();
    }
    pages_.finish();
}

}  // namespace korvane
