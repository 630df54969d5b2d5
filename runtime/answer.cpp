// Read answer: the prompt, the line editor, the line end and the parse, with
// "?Redo from start" while more than one answer was typed.
#include "runtime/answer.h"

#include "runtime/line_editor.h"

namespace korvane {

namespace {
constexpr char blank = 32;
constexpr char quote = 34;
constexpr char comma = 44;
}  // namespace

std::string read_answer(Console& console, std::string_view prompt) {
    for (;;) {
        console.print_unfitted(prompt);
        LineEditor editor(console);
        const std::string line = editor.edit();
        console.line_end();
        ParsedAnswer parsed = parse_answer(line);
        if (!parsed.something_follows) return std::move(parsed.answer);
        console.print("?Redo from start", true);
    }
}

ParsedAnswer parse_answer(std::string_view line) {
    ParsedAnswer parsed;
    std::size_t i = line.find_first_not_of(blank);
    if (i == std::string_view::npos) return parsed;

    if (line[i] == quote) {
        const std::size_t close = line.find(quote, i + 1);
        if (close == std::string_view::npos) {
            parsed.answer = line.substr(i + 1);
        } else {
            parsed.answer = line.substr(i + 1, close - i - 1);
            parsed.something_follows =
                line.find_first_not_of(blank, close + 1) != std::string_view::npos;
        }
        return parsed;
    }

    const std::size_t stop = line.find(comma, i);
    std::string_view answer =
        line.substr(i, stop == std::string_view::npos ? line.size() - i : stop - i);
    answer = answer.substr(0, answer.find_last_not_of(blank) + 1);
    parsed.answer = answer;
    parsed.something_follows = stop != std::string_view::npos;
    return parsed;
}

}  // namespace korvane
