// What every output of the modern targets must be, whatever the input:
// valid UTF-8 with no control character (below 32, 127, U+0080 to U+009F)
// but tab, line feed and form feed; for HTML, tags that close in the order
// they opened and no bare "<" or "&"; for Markdown, emphasis markers and
// inline tags in pairs within each paragraph, no bare "~" and no line that
// begins with "<!--"; for RTF, one group that is the whole document, in
// 7-bit ASCII (line feeds apart, no control byte), its braces balanced and
// every control word and symbol well formed (\uN with its fallback "?").
// And what the reader promises of each text run: valid UTF-8 with no
// control character at all. Gives "" or what is wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/document/modern_writers.h"

namespace korvane {

inline std::string utf8_failure(std::string_view out) {
    for (std::size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 32 && c != 9 && c != 10 && c != 12) return "control byte " + std::to_string(c);
        if (c == 127) return "byte 127";
        int n = c < 0x80                 ? 1
                : c >= 0xC2 && c <= 0xDF ? 2
                : c >= 0xE0 && c <= 0xEF ? 3
                : c >= 0xF0 && c <= 0xF4 ? 4
                                         : 0;
        if (n == 0 || i + n > out.size()) return "bad UTF-8 at " + std::to_string(i);
        for (int k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) {
                return "bad UTF-8 at " + std::to_string(i);
            }
        }
        if (c == 0xC2 && static_cast<unsigned char>(out[i + 1]) < 0xA0) {
            return "C1 control at " + std::to_string(i);
        }
        i += n;
    }
    return "";
}

// Tabs, line ends and page breaks are events of their own, never text.
inline std::string text_run_failure(std::string_view run) {
    const auto control = run.find_first_of("\t\n\f");
    if (control != std::string_view::npos) return "control byte at " + std::to_string(control);
    return utf8_failure(run);
}

inline std::string html_failure(std::string_view out) {
    std::vector<std::string> open;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '&') {
            const auto semi = out.find(';', i);
            if (semi == std::string_view::npos || semi - i > 7)
                return "bare & at " + std::to_string(i);
            const std::string_view entity = out.substr(i, semi - i + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
                entity != "&nbsp;" && entity != "&#8617;") {
                return "unknown entity " + std::string(entity);
            }
            continue;
        }
        if (out[i] == '>') return "bare > at " + std::to_string(i);
        if (out[i] != '<') continue;
        const auto close = out.find('>', i);
        if (close == std::string_view::npos) return "unclosed tag at " + std::to_string(i);
        std::string_view tag = out.substr(i + 1, close - i - 1);
        i = close;
        if (tag.starts_with("!DOCTYPE")) continue;
        const bool closing = tag.starts_with('/');
        if (closing) tag.remove_prefix(1);
        const std::string name(tag.substr(0, tag.find(' ')));
        if (name.empty() || name.find_first_of("<&\"") != std::string::npos) {
            return "bad tag " + std::string(tag);
        }
        if (name == "meta" || name == "br" || name == "hr") continue;
        if (!closing) {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
        } else {
            open.pop_back();
        }
    }
    if (!open.empty()) return "<" + open.back() + "> never closed";
    return "";
}

inline std::string markdown_failure(std::string_view out) {
    // A line that begins with "<!--" would be a raw HTML block.
    for (std::size_t line = 0; line < out.size(); line = out.find('\n', line) + 1) {
        if (out.substr(line).starts_with("<!--")) {
            return "a line begins with <!--: " + std::string(out.substr(line, 40));
        }
        if (out.find('\n', line) == std::string_view::npos) break;
    }
    std::size_t start = 0;
    while (start < out.size()) {
        auto end = out.find("\n\n", start);
        if (end == std::string_view::npos) end = out.size();
        const std::string_view paragraph = out.substr(start, end - start);
        int strong = 0, emphasis_u = 0, emphasis_s = 0, strike = 0, sup = 0, sub = 0;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            const std::string_view rest = paragraph.substr(i);
            if (rest[0] == '\\') {
                ++i;
            } else if (rest.starts_with("**")) {
                ++strong;
                ++i;
            } else if (rest[0] == '*') {
                ++emphasis_s;
            } else if (rest[0] == '_') {
                ++emphasis_u;
            } else if (rest[0] == '~') {
                return "bare ~";
            } else if (rest.starts_with("<!-- -->")) {
                i += 7;
            } else if (rest.starts_with("<del>")) {
                ++strike;
            } else if (rest.starts_with("</del>")) {
                --strike;
            } else if (rest.starts_with("<sup>")) {
                ++sup;
            } else if (rest.starts_with("</sup>")) {
                --sup;
            } else if (rest.starts_with("<sub>")) {
                ++sub;
            } else if (rest.starts_with("</sub>")) {
                --sub;
            } else if (rest[0] == '<') {
                return "bare < in " + std::string(paragraph.substr(0, 80));
            }
            if (strike < 0 || sup < 0 || sub < 0) return "closing tag first";
        }
        if (strong % 2 != 0 || emphasis_u % 2 != 0 || emphasis_s % 2 != 0 || strike != 0 ||
            sup != 0 || sub != 0) {
            return "unbalanced markers in " + std::string(paragraph.substr(0, 200));
        }
        start = end + 2;
    }
    return "";
}

inline std::string rtf_failure(std::string_view out) {
    if (!out.starts_with("{\\rtf1")) return "no {\\rtf1 at the start";
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
    int depth = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const std::string at = " at " + std::to_string(i);
        if (c >= 127 || (c < 32 && c != '\n')) return "byte " + std::to_string(c) + at;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0) return "a } with no group open" + at;
            if (depth == 0) {
                if (out.substr(i + 1) != "\n" && i + 1 != out.size()) {
                    return "bytes after the document's group" + at;
                }
                break;
            }
        } else if (c == '\\') {
            if (i + 1 == out.size()) return "a \\ at the end";
            const char next = out[i + 1];
            if (letter(next)) {
                std::size_t end = i + 1;
                while (end < out.size() && letter(out[end])) ++end;
                const std::string_view word = out.substr(i + 1, end - i - 1);
                std::size_t number = end;
                if (number < out.size() && out[number] == '-') ++number;
                while (number < out.size() && digit(out[number])) ++number;
                if (number == end + 1 && out[end] == '-') return "a - with no number" + at;
                if (word == "u") {
                    if (number == end) return "\\u without its number" + at;
                    if (number == out.size() || out[number] != '?') {
                        return "\\u without its fallback" + at;
                    }
                }
                i = number - 1;
            } else if (next == '\'') {
                if (i + 3 >= out.size() || !hex(out[i + 2]) || !hex(out[i + 3])) {
                    return "\\' without two hex digits" + at;
                }
                i += 3;
            } else if (std::string_view("\\{}*~-_|:\n").find(next) != std::string_view::npos) {
                ++i;
            } else {
                return std::string("the control symbol \\") + next + at;
            }
        } else if (depth == 0) {
            return "text outside the document's group" + at;
        }
    }
    if (depth != 0) return std::to_string(depth) + " groups never closed";
    return "";
}

inline std::string modern_property_failure(std::string_view out, ModernTarget target) {
    if (target == ModernTarget::rtf) return rtf_failure(out);
    std::string failure = utf8_failure(out);
    if (failure.empty() && target == ModernTarget::html) failure = html_failure(out);
    if (failure.empty() && target == ModernTarget::markdown) failure = markdown_failure(out);
    return failure;
}

}  // namespace korvane
