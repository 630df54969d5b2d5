#include "convert/document/dot_commands.h"

#include <array>

namespace korvane::reader {

namespace {

// The dot commands by their names, in lower case (as WordStar takes them
// in either case), each list with a blank before and after every name;
// ".." is a comment too, whatever follows it.
constexpr std::string_view format_commands =
    " av aw bn bp cb cc co cp cs cv cw df dm e# ei el f# fi fm go hm hy if ix l# lh lm lq ls"
    " ma mb mt oc oj op p# pa pc pe pf pg pl pm pn po poe poo pr ps rm rp rr rv sb sr sv"
    " t1 t2 t3 t4 t5 t6 t7 t8 t9 tb tc uj ul xe xl xq xr xw xx ";
// Headers and footers: their text is the document's.
constexpr std::string_view header_commands = " he h1 h2 h3 h4 h5 fo f1 f2 f3 f4 f5 ";
constexpr std::string_view comment_commands = " ig ";

// `name` (lower case, at most the longest) with a blank before it, and
// after it if `whole`: as it stands in the lists.
struct ListedName {
    std::array<char, longest_dot_command + 2> bytes{};
    std::size_t size = 0;
    ListedName(std::string_view name, bool whole) {
        bytes[size++] = ' ';
        for (const char c : name.substr(0, longest_dot_command)) bytes[size++] = c;
        if (whole) bytes[size++] = ' ';
    }
    std::string_view view() const { return {bytes.data(), size}; }
};

}  // namespace

std::optional<DotLine> wordstar_dot_command(std::string_view name) {
    const ListedName listed(name, true);
    if (format_commands.find(listed.view()) != std::string_view::npos) return DotLine::command;
    if (header_commands.find(listed.view()) != std::string_view::npos) return DotLine::header;
    if (comment_commands.find(listed.view()) != std::string_view::npos) return DotLine::comment;
    return std::nullopt;
}

bool wordstar_dot_command_prefix(std::string_view name) {
    const ListedName listed(name, false);
    return format_commands.find(listed.view()) != std::string_view::npos ||
           header_commands.find(listed.view()) != std::string_view::npos ||
           comment_commands.find(listed.view()) != std::string_view::npos;
}

bool is_wordstar_dot_command(std::uint8_t a, std::uint8_t b) {
    const char pair[2] = {lower_case(a), lower_case(b)};
    return wordstar_dot_command_prefix(std::string_view(pair, 2));
}

bool may_follow_dot_command(std::string_view name, std::uint8_t c) {
    if (c < 32 || c == 127 || c == ' ') return true;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
    return name == "rr" && (c == '!' || c == '#');
}

}  // namespace korvane::reader
