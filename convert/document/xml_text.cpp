// XML escaping with one fast step: a run of plain ASCII that needs nothing
// is appended whole; each other byte is looked at on its own (a markup
// character, a control character, or the start of a UTF-8 sequence,
// which is checked and passed on or replaced).
#include "convert/document/xml_text.h"

#include <array>
#include <cstdint>

#include "convert/document/unicode_text.h"
#include "platform/cp437.h"

namespace korvane {

namespace {

enum class Context : std::uint8_t { text, attribute };

// Bytes that are copied as they are, in either context.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 32; b < 127; ++b) plain[b] = true;
    for (const char c : {'&', '<', '>', '"', '\''}) plain[static_cast<std::uint8_t>(c)] = false;
    return plain;
}();

void append_escaped(std::string& out, std::string_view utf8, Context context) {
    const bool attribute = context == Context::attribute;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t run = at;
        while (run < utf8.size() && plain_bytes[static_cast<std::uint8_t>(utf8[run])]) ++run;
        out.append(utf8.substr(at, run - at));
        at = run;
        if (at == utf8.size()) break;

        const Utf8Step step = decode_utf8(utf8, at);
        at += step.length;
        const char32_t c = text_character(step.character);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\'': out += attribute ? "&apos;" : "'"; break;
        case 9: out += attribute ? "&#9;" : "\t"; break;
        case 10: out += attribute ? "&#10;" : "\n"; break;
        case 13: out += "&#13;"; break;
        default:
            if (step.valid && c == step.character) {
                out.append(utf8.substr(at - step.length, step.length));
            } else {
                append_utf8(out, c);
            }
        }
    }
}

bool is_break(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// The length of the line break at text[at] (a line feed, a carriage
// return, or the two as one); 0 when there is none.
std::size_t line_break_length(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] != '\r') return 0;
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

}  // namespace

void append_xml_text(std::string& out, std::string_view utf8) {
    append_escaped(out, utf8, Context::text);
}

void append_xml_attribute(std::string& out, std::string_view utf8) {
    append_escaped(out, utf8, Context::attribute);
}

void append_docx_run_text(std::string& out, std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        if (utf8[at] == '\t') {
            out += "<w:tab/>";
            ++at;
            continue;
        }
        if (const std::size_t n = line_break_length(utf8, at); n != 0) {
            out += "<w:br/>";
            at += n;
            continue;
        }
        std::size_t end = at;
        while (end < utf8.size() && !is_break(utf8[end])) ++end;
        const std::string_view piece = utf8.substr(at, end - at);
        const bool preserve = piece.front() == ' ' || piece.back() == ' ' ||
                              piece.find("  ") != std::string_view::npos;
        out += preserve ? "<w:t xml:space=\"preserve\">" : "<w:t>";
        append_xml_text(out, piece);
        out += "</w:t>";
        at = end;
    }
}

void OdtText::append(std::string& out, std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        if (utf8[at] == ' ') {
            std::size_t end = at;
            while (end < utf8.size() && utf8[end] == ' ') ++end;
            std::size_t spaces = end - at;
            if (after_character_) {
                out += ' ';
                --spaces;
            }
            if (spaces == 1) {
                out += "<text:s/>";
            } else if (spaces > 1) {
                out += "<text:s text:c=\"";
                out += std::to_string(spaces);
                out += "\"/>";
            }
            after_character_ = false;
            at = end;
            continue;
        }
        if (utf8[at] == '\t') {
            out += "<text:tab/>";
            after_character_ = false;
            ++at;
            continue;
        }
        if (const std::size_t n = line_break_length(utf8, at); n != 0) {
            out += "<text:line-break/>";
            after_character_ = false;
            at += n;
            continue;
        }
        std::size_t end = at;
        while (end < utf8.size() && utf8[end] != ' ' && !is_break(utf8[end])) ++end;
        append_xml_text(out, utf8.substr(at, end - at));
        after_character_ = true;
        at = end;
    }
}

}  // namespace korvane
