// The Markdown target as a real CommonMark renderer reads it: the Markdown
// rendered to HTML by cmark (libcmark), its tags taken away and its
// entities decoded, must hold the words and characters of the text
// target's output of the same document, no more and no fewer: no escape,
// emphasis marker or tilde shown, no word eaten by a raw HTML block or a
// link definition. Footnote marks are the one difference: "[^1]" is
// footnote syntax to the renderers that know it and shows as it stands in
// plain CommonMark; it is read here as the text target's "[1]".
//
// Built with KORVANE_HAVE_CMARK (the tests and fuzz targets link Debian's
// libcmark-dev when it is there); without it there is nothing to compare
// with, which have_markdown_renderer says.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

#if defined(KORVANE_HAVE_CMARK)
#include <cmark.h>
#endif

namespace korvane {

inline constexpr bool have_markdown_renderer =
#if defined(KORVANE_HAVE_CMARK)
    true;
#else
    false;
#endif

namespace markdown_rendering {

#if defined(KORVANE_HAVE_CMARK)

inline std::string render_commonmark(const std::string& markdown) {
    // Raw HTML passes through, as a browser would get it.
    char* html = cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_UNSAFE);
    std::string out(html);
    std::free(html);
    return out;
}

// A second encoder, kept apart from the program's.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text a reader sees in HTML: comments and tags left out, entities
// decoded. A "<" that begins no tag stays.
inline std::string shown_text(const std::string& html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        if (html.compare(i, 4, "<!--") == 0) {
            const auto end = html.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const bool tag =
            html[i] == '<' && i + 1 < html.size() &&
            (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/');
        if (tag) {
            const auto end = html.find('>', i);
            i = end == std::string::npos ? html.size() : end + 1;
            // cmark ends each block with a line end; inline tags part nothing.
            continue;
        }
        if (html[i] == '&') {
            const auto semi = html.find(';', i);
            if (semi != std::string::npos && semi - i <= 10) {
                const std::string entity = html.substr(i + 1, semi - i - 1);
                char32_t c = 0;
                if (entity == "amp") c = '&';
                if (entity == "lt") c = '<';
                if (entity == "gt") c = '>';
                if (entity == "quot") c = '"';
                if (entity == "nbsp") c = 0xA0;
                if (entity.starts_with("#x"))
                    c = static_cast<char32_t>(std::strtoul(entity.c_str() + 2, nullptr, 16));
                if (entity.starts_with("#") && !entity.starts_with("#x")) {
                    c = static_cast<char32_t>(std::strtoul(entity.c_str() + 1, nullptr, 10));
                }
                if (c != 0) {
                    append_utf8(out, c);
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += html[i++];
    }
    return out;
}

#endif

// Words of text, whitespace of any kind (no-break spaces, form feeds)
// between them folded to one space.
inline std::string folded(const std::string& text) {
    std::string out;
    bool blank = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool nbsp = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r' || nbsp) {
            if (nbsp) ++i;
            if (!blank) out += ' ';
            blank = true;
            continue;
        }
        out += c;
        blank = false;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// "[^12]" as the text target writes it, "[12]"; and in the notes, where
// "[^12]: " begins a note's line, "[12] ".
inline std::string footnote_marks_as_text(const std::string& text, bool notes) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "[^") == 0) {
            std::size_t j = i + 2;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            if (j > i + 2 && j < text.size() && text[j] == ']') {
                out += "[" + text.substr(i + 2, j - i - 2) + "]";
                const bool line_start = i == 0 || text[i - 1] == '\n';
                if (notes && line_start && text.compare(j + 1, 1, ":") == 0) ++j;
                i = j;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Where the notes that follow the body begin: the last paragraph that
// `first_note` begins.
inline std::size_t notes_start(const std::string& text, const std::string& first_note) {
    const auto at = text.rfind("\n\n" + first_note);
    return at == std::string::npos ? text.size() : at + 2;
}

}  // namespace markdown_rendering

// "" when `markdown`, rendered, shows what `text` (the text target's
// output of the same document) shows; else where the two part, and the
// start of the Markdown. Always "" without a renderer.
inline std::string markdown_rendering_failure(const std::string& markdown,
                                              const std::string& text) {
#if defined(KORVANE_HAVE_CMARK)
    using namespace markdown_rendering;
    // The body and the notes apart, each as the text shows it.
    const std::size_t md_notes = notes_start(markdown, "[^1]: ");
    std::string shown;
    for (const bool notes : {false, true}) {
        const std::string part = notes ? markdown.substr(md_notes) : markdown.substr(0, md_notes);
        shown += footnote_marks_as_text(shown_text(render_commonmark(part)), notes) + "\n";
    }
    shown = folded(shown);
    // Text that reads like a footnote mark reads so on both sides.
    const std::string expected = folded(footnote_marks_as_text(text, false));
    if (shown == expected) return "";
    std::size_t at = 0;
    while (at < shown.size() && at < expected.size() && shown[at] == expected[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "the text shows  ..." + expected.substr(from, 100) + "\nthe rendering   ..." +
           shown.substr(from, 100) + "\nof the Markdown:\n" + markdown.substr(0, 2000);
#else
    (void)markdown;
    (void)text;
    return "";
#endif
}

}  // namespace korvane
