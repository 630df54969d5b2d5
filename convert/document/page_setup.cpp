// The page commands: numbers read, running lines placed, and the sections'
// twips worked out from WordStar's lines and columns.
#include "convert/document/page_setup.h"

#include <algorithm>
#include <cmath>

#include "convert/document/text_scan.h"

namespace korvane {

namespace {

constexpr int twips_per_line = twips_per_inch / lines_per_inch;
constexpr int twips_per_column = twips_per_inch / columns_per_inch;

// Letter paper, 8.5 inches, WordStar's own.
constexpr double letter_width = 85;  // columns
// Room kept right of a text too wide for letter paper.
constexpr double wide_right_margin = 5;  // columns

// How far a running line's middle may be from the text's to be centred:
// blanks typed by eye, and the ".he " before them on the screen.
constexpr double centring_slack = 4;

// Lengths beyond these are no page's: ignored.
constexpr double longest_page = 1000;  // lines or columns
constexpr int highest_page_number = 32767;
constexpr int most_columns = 9;
constexpr std::size_t longest_argument = 64;
// .lh in 1/48 inch up to an inch; .ls up to WordStar's 9.
constexpr double longest_line_height = 48;
constexpr double widest_line_spacing = 9;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The running line a command names (.he, .h1 to .h5: 0 to 4), or -1.
int running_index(std::string_view command, char letter, std::string_view first) {
    if (command == first) return 0;
    if (command.size() == 2 && command[0] == letter && command[1] >= '1' &&
        command[1] < '1' + RunningLines::most_lines) {
        return command[1] - '1';
    }
    return -1;
}

// Lines 1 to 5 up to the last one set, those not set before it empty.
std::vector<RunningLine> up_to_last_set(const RunningLines::Lines& lines) {
    const auto after_last = std::find_if(lines.rbegin(), lines.rend(),
                                         [](const RunningLine& line) { return !line.empty(); });
    return {lines.begin(), after_last.base()};
}

// The page commands that take a number (or none: .op, .pg), and what
// each sets. A length is down the page in lines or across it in columns.
enum class Setting : unsigned char {
    length,              // the PageSetup field
    left_margin,         // .lm, from column 1
    right_margin,        // .rm
    page_number_column,  // .pc, from column 1
    first_page_number,   // .pn
    page_numbers_off,    // .op
    page_numbers_on,     // .pg
    line_height,         // .lh, in 1/48 inch
    line_spacing,        // .ls
    conditional_page,    // .cp
};

}  // namespace

struct PageCommands::NumberCommand {
    std::string_view name;
    Setting setting;
    double PageSetup::*field = nullptr;  // Setting::length's
    bool down = false;                   // in lines, else in columns
    double least = 0;                    // a smaller number changes nothing
};

const PageCommands::NumberCommand* PageCommands::number_command(std::string_view command) {
    static constexpr NumberCommand commands[] = {
        {"pl", Setting::length, &PageSetup::page_length, true, 1},
        {"mt", Setting::length, &PageSetup::top_margin, true},
        {"mb", Setting::length, &PageSetup::bottom_margin, true},
        {"hm", Setting::length, &PageSetup::header_margin, true},
        {"fm", Setting::length, &PageSetup::footer_margin, true},
        {"po", Setting::length, &PageSetup::page_offset},
        {"poo", Setting::length, &PageSetup::page_offset},
        {"lm", Setting::left_margin},
        {"rm", Setting::right_margin, nullptr, false, 1},
        {"pc", Setting::page_number_column},
        {"pn", Setting::first_page_number},
        {"op", Setting::page_numbers_off},
        {"pg", Setting::page_numbers_on},
        {"lh", Setting::line_height},
        {"ls", Setting::line_spacing},
        {"cp", Setting::conditional_page, nullptr, true},
    };
    for (const NumberCommand& known : commands) {
        if (known.name == command) return &known;
    }
    return nullptr;
}

int lines_to_twips(double lines) {
    return static_cast<int>(std::lround(lines * twips_per_line));
}

int columns_to_twips(double columns) {
    return static_cast<int>(std::lround(columns * twips_per_column));
}

std::optional<double> read_length(std::string_view argument, int per_inch) {
    std::string_view s = trimmed(argument);
    bool inches = false;
    if (!s.empty() && s.back() == '"') {
        inches = true;
        s = trimmed(s.substr(0, s.size() - 1));
    }
    if (s.empty()) return std::nullopt;
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool point = false;
    bool digits = false;
    for (const char c : s) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (point) {
            scale /= 10;
            fraction += (c - '0') * scale;
        } else {
            whole = whole * 10 + (c - '0');
            if (whole > 1e6) return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const double value = whole + fraction;
    return inches ? value * per_inch : value;
}

PageTwips page_twips(const PageSetup& page, int header_lines, int footer_lines) {
    PageTwips t;
    // One line of text at least between the margins, an inch across.
    const double length = std::max(page.page_length, 1.0);
    const double top = std::min(page.top_margin, length - 1);
    const double bottom = std::min(page.bottom_margin, length - 1 - top);
    const double left = page.page_offset + page.left_margin;
    const double column =
        std::max(page.right_margin - page.left_margin, static_cast<double>(columns_per_inch));
    const int columns = std::clamp(page.columns, 1, most_columns);
    const double right = left + columns * column + (columns - 1) * page.column_gap;
    const double width = std::max(letter_width, right + wide_right_margin);
    t.paper_width = columns_to_twips(width);
    t.paper_height = lines_to_twips(length);
    t.left = columns_to_twips(left);
    t.right = t.paper_width - columns_to_twips(right);
    t.top = lines_to_twips(top);
    t.bottom = lines_to_twips(bottom);
    // The last header line stands header_margin blank lines above the
    // text, the first footer line footer_margin below it.
    t.header_from_top = lines_to_twips(std::max(0.0, top - page.header_margin - header_lines));
    t.footer_from_bottom =
        lines_to_twips(std::max(0.0, bottom - page.footer_margin - footer_lines));
    t.columns = columns;
    t.column_gap = columns > 1 ? columns_to_twips(page.column_gap) : 0;
    return t;
}

void place_running_line(RunningLine& line, double lead, double width, const PageSetup& page) {
    // Across all the columns of the page.
    const int columns = std::clamp(page.columns, 1, most_columns);
    const double text_width = columns * std::max(page.right_margin - page.left_margin, 1.0) +
                              (columns - 1) * page.column_gap;
    line.indent = 0;
    if (lead <= 0) {
        line.align = RunningAlign::left;
    } else if (std::abs(lead + width / 2 - text_width / 2) <= centring_slack) {
        line.align = RunningAlign::centre;
    } else if (lead + width >= text_width - 1) {
        line.align = RunningAlign::right;
    } else {
        line.align = RunningAlign::left;
        line.indent = lead;
    }
}

std::vector<RunningLine> RunningLines::headers() const {
    return up_to_last_set(header);
}

std::vector<RunningLine> RunningLines::footers(const PageSetup& page) const {
    std::vector<RunningLine> lines = up_to_last_set(footer);
    if (lines.empty() && page_numbers) {
        RunningLine number;
        number.pieces.push_back({true, {}});
        place_running_line(number, page_number_column - 1 - page.left_margin, 1, page);
        lines.push_back(std::move(number));
    }
    return lines;
}

void PageCommands::dot_line(DotLine kind, std::string_view command) {
    command_.assign(command);
    argument_.clear();
    pieces_ = RunningLine{};
    running_bytes_ = 0;
    line_ = Line::ignored;
    if (kind == DotLine::header) {
        if (const int i = running_index(command, 'h', "he"); i >= 0) {
            line_ = Line::header;
            running_index_ = i;
        } else if (const int j = running_index(command, 'f', "fo"); j >= 0) {
            line_ = Line::footer;
            running_index_ = j;
        }
        return;
    }
    if (kind != DotLine::command) return;
    if (command == "oc") {
        line_ = Line::centring;
    } else if (command == "co") {
        line_ = Line::columns;
    } else if (number_command(command) != nullptr) {
        line_ = Line::number;
    }
}

void PageCommands::text(std::string_view utf8) {
    if (line_ == Line::number || line_ == Line::centring || line_ == Line::columns) {
        // An argument longer than any number is no number.
        if (argument_.size() + utf8.size() > longest_argument) {
            argument_ = "?";
            return;
        }
        argument_.append(utf8);
        return;
    }
    if (line_ != Line::header && line_ != Line::footer) return;
    const std::size_t room = longest_running_line - std::min(running_bytes_, longest_running_line);
    std::string_view kept = utf8.substr(0, std::min(room, utf8.size()));
    // Never half a character.
    while (kept.size() < utf8.size() && !kept.empty() &&
           (static_cast<unsigned char>(utf8[kept.size()]) & 0xC0) == 0x80) {
        kept.remove_suffix(1);
    }
    if (kept.empty()) return;
    running_bytes_ += kept.size();
    if (pieces_.pieces.empty() || pieces_.pieces.back().page_number) {
        pieces_.pieces.push_back({false, std::string(kept)});
    } else {
        pieces_.pieces.back().text.append(kept);
    }
}

void PageCommands::tab() {
    text(" ");
}

void PageCommands::page_number() {
    if (line_ != Line::header && line_ != Line::footer) return;
    pieces_.pieces.push_back({true, {}});
}

void PageCommands::line_end() {
    const Line line = line_;
    line_ = Line::none;
    switch (line) {
    case Line::number: set_number(command_); break;
    case Line::columns: set_columns(); break;
    case Line::header: set_running(section_.running.header[running_index_]); break;
    case Line::footer: set_running(section_.running.footer[running_index_]); break;
    case Line::centring: {
        const std::string_view what = trimmed(argument_);
        if (what.empty() || what == "on" || what == "ON" || what == "On") centred_ = true;
        if (what == "off" || what == "OFF" || what == "Off") centred_ = false;
        break;
    }
    case Line::none:
    case Line::ignored: break;
    }
}

void PageCommands::set_running(RunningLine& line) {
    RunningLine set = std::move(pieces_);
    pieces_ = RunningLine{};
    // The blanks before the first piece place the line.
    double lead = 0;
    if (!set.pieces.empty() && !set.pieces.front().page_number) {
        std::string& first = set.pieces.front().text;
        const std::size_t blanks = std::min(first.find_first_not_of(' '), first.size());
        lead = static_cast<double>(blanks);
        first.erase(0, blanks);
        if (first.empty()) set.pieces.erase(set.pieces.begin());
    }
    // Merge printing's page number, "&#&": the number.
    for (std::size_t i = 1; i + 1 < set.pieces.size(); ++i) {
        std::string& before = set.pieces[i - 1].text;
        std::string& after = set.pieces[i + 1].text;
        if (!set.pieces[i].page_number || set.pieces[i - 1].page_number ||
            set.pieces[i + 1].page_number || !before.ends_with('&') || !after.starts_with('&')) {
            continue;
        }
        before.pop_back();
        after.erase(0, 1);
    }
    std::erase_if(set.pieces,
                  [](const RunningPiece& p) { return !p.page_number && p.text.empty(); });
    if (!set.pieces.empty() && !set.pieces.back().page_number) {
        std::string& last = set.pieces.back().text;
        last.erase(std::min(last.find_last_not_of(' ') + 1, last.size()));
        if (last.empty()) set.pieces.pop_back();
    }
    double width = 0;
    for (const RunningPiece& piece : set.pieces)
        width += piece.page_number ? 1 : static_cast<double>(utf8_characters(piece.text));
    if (!set.pieces.empty()) place_running_line(set, lead, width, section_.page);
    set_changing(line, std::move(set));
}

void PageCommands::set_number(std::string_view command) {
    const NumberCommand* what = number_command(command);
    if (what == nullptr) return;
    switch (what->setting) {
    case Setting::page_numbers_off: set_changing(section_.running.page_numbers, false); return;
    case Setting::page_numbers_on: set_changing(section_.running.page_numbers, true); return;
    case Setting::first_page_number: set_first_page_number(); return;
    case Setting::line_height:
    case Setting::line_spacing: set_line(what->setting == Setting::line_height); return;
    default: set_length(*what);
    }
}

void PageCommands::set_first_page_number() {
    const std::optional<double> n = read_length(argument_, 0);
    if (!n || *n != std::floor(*n) || *n < 1 || *n > highest_page_number ||
        argument_.find('"') != std::string::npos) {
        return;
    }
    section_.first_page_number = static_cast<int>(*n);
    changed_ = true;
}

void PageCommands::set_length(const NumberCommand& what) {
    const std::optional<double> n =
        read_length(argument_, what.down ? lines_per_inch : columns_per_inch);
    if (!n || *n > longest_page || *n < what.least) return;
    const bool inches = argument_.find('"') != std::string::npos;
    // A column number counts from 1; inches from the column's left edge.
    const double from_column_1 = inches ? *n : std::max(*n - 1, 0.0);
    PageSetup& page = section_.page;
    switch (what.setting) {
    // The margins of the text are indents inside a section: no new one.
    case Setting::left_margin: page.left_margin = from_column_1; return;
    case Setting::right_margin: page.right_margin = *n; return;
    case Setting::page_number_column:
        set_changing(section_.running.page_number_column, from_column_1 + 1);
        return;
    case Setting::length: set_changing(page.*what.field, *n); return;
    case Setting::conditional_page: conditional_page_ = *n; return;
    default: return;  // no length
    }
}

void PageCommands::set_line(bool height) {
    const std::optional<double> n = read_length(argument_, height ? line_height_per_inch : 0);
    const bool inches = argument_.find('"') != std::string::npos;
    if (!n || *n < 1 || (!height && (inches || *n != std::floor(*n)))) return;
    if (height) {
        line_height_ = static_cast<int>(std::lround(std::min(*n, longest_line_height)));
    } else {
        line_spacing_ = static_cast<int>(std::min(*n, widest_line_spacing));
    }
}

std::optional<double> PageCommands::take_conditional_page() {
    return std::exchange(conditional_page_, std::nullopt);
}

void PageCommands::set_columns() {
    const std::string_view argument = argument_;
    const std::size_t comma = argument.find(',');
    const std::optional<double> count = read_length(argument.substr(0, comma), 0);
    if (!count || *count != std::floor(*count) || *count < 1 || *count > most_columns ||
        argument.substr(0, comma).find('"') != std::string_view::npos) {
        return;
    }
    PageSetup& page = section_.page;
    double gap = page.column_gap;
    if (comma != std::string_view::npos) {
        const std::optional<double> given =
            read_length(argument.substr(comma + 1), columns_per_inch);
        if (!given || *given > longest_page) return;
        gap = *given;
    }
    set_changing(page.columns, static_cast<int>(*count));
    set_changing(page.column_gap, gap);
}

PageSection PageCommands::take() {
    PageSection taken = section_;
    section_.first_page_number.reset();
    changed_ = false;
    return taken;
}

}  // namespace korvane
