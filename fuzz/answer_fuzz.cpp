// Any edited line of up to 255 bytes through the parse of read answer,
// checked for its shape and against the rules read once more, plainly.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/answer.h"

using namespace korvane;

namespace {

constexpr char blank = 32;
constexpr char quote = 34;
constexpr char comma = 44;

ParsedAnswer reference(std::string_view line) {
    ParsedAnswer parsed;
    std::size_t i = 0;
    while (i < line.size() && line[i] == blank) ++i;
    if (i == line.size()) return parsed;

    if (line[i] == quote) {
        ++i;
        while (i < line.size() && line[i] != quote) parsed.answer += line[i++];
        if (i < line.size()) {
            // After the closing quote mark only blanks may follow.
            for (++i; i < line.size(); ++i)
                if (line[i] != blank) parsed.something_follows = true;
        }
        return parsed;
    }

    while (i < line.size() && line[i] != comma) parsed.answer += line[i++];
    parsed.something_follows = i < line.size();
    while (!parsed.answer.empty() && parsed.answer.back() == blank) parsed.answer.pop_back();
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzz::line_limit) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const ParsedAnswer parsed = parse_answer(line);

    fuzz::check(parsed.answer.size() <= line.size(), "the answer is longer than the line");
    const std::size_t first = line.find_first_not_of(blank);
    const bool quoted = first != std::string_view::npos && line[first] == quote;
    if (quoted) {
        fuzz::check(parsed.answer.find(quote) == std::string::npos,
                    "a quoted answer holds a quote mark");
    } else {
        fuzz::check(parsed.answer.find(comma) == std::string::npos,
                    "an unquoted answer holds a comma");
        fuzz::check(parsed.answer.empty() ||
                        (parsed.answer.back() != blank && parsed.answer.front() != blank),
                    "an unquoted answer has a blank at an end");
    }
    if (first == std::string_view::npos)
        fuzz::check(parsed.answer.empty() && !parsed.something_follows,
                    "a line of blanks gave something");
    // The answer is a piece of the line as typed.
    fuzz::check(line.find(parsed.answer) != std::string_view::npos,
                "the answer is not a piece of the line");

    const ParsedAnswer expected = reference(line);
    if (parsed.answer != expected.answer)
        fuzz::check_bytes(parsed.answer, expected.answer,
                          "the answer differs; line: " + fuzz::codes(line));
    if (parsed.something_follows != expected.something_follows)
        fuzz::fail("something-follows differs",
                   "line: " + fuzz::codes(line) + "\nexpected " +
                       (expected.something_follows ? "true" : "false"));
    return 0;
}
