// What every package of the word-processor targets must be, whatever the
// input: a zip package that libarchive reads back both ways (through its
// central directory, as office programs read it, and as a stream), with
// the parts of its kind in their order (ODT's mimetype first, stored),
// and every XML part well-formed by a plain checker: valid UTF-8 of
// characters XML 1.0 allows, one declaration at the start, tags that
// balance, attribute values quoted, and no "&" that does not start a
// reference of the five names or a character number. Gives "" or what is
// wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/zip_reader.h"

namespace korvane {

inline bool xml_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '-' || c == '.';
}

inline std::string xml_reference_failure(std::string_view xml, std::size_t at) {
    const auto semi = xml.find(';', at);
    if (semi == std::string_view::npos || semi - at > 10) return "bare & at " + std::to_string(at);
    const std::string_view name = xml.substr(at + 1, semi - at - 1);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
        return "";
    if (name.size() >= 2 && name[0] == '#' &&
        name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        return "";
    }
    return "unknown reference &" + std::string(name) + ";";
}

inline std::string xml_utf8_failure(std::string_view xml) {
    for (std::size_t i = 0; i < xml.size();) {
        const auto c = static_cast<unsigned char>(xml[i]);
        if (c < 32 && c != 9 && c != 10 && c != 13) return "control byte " + std::to_string(c);
        const int n = c < 0x80                 ? 1
                      : c >= 0xC2 && c <= 0xDF ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 0;
        if (n == 0 || i + n > xml.size()) return "bad UTF-8 at " + std::to_string(i);
        char32_t value = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(xml[i + k]);
            if ((b & 0xC0) != 0x80) return "bad UTF-8 at " + std::to_string(i);
            value = (value << 6) | (b & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[n] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF ||
            value == 0xFFFE || value == 0xFFFF) {
            return "not an XML character at " + std::to_string(i);
        }
        i += n;
    }
    return "";
}

inline std::string xml_failure(std::string_view xml) {
    if (std::string failure = xml_utf8_failure(xml); !failure.empty()) return failure;
    std::size_t i = 0;
    if (xml.starts_with("<?xml")) {
        i = xml.find("?>");
        if (i == std::string_view::npos) return "unclosed declaration";
        i += 2;
    }
    std::vector<std::string_view> open;
    bool root_seen = false;
    while (i < xml.size()) {
        const char c = xml[i];
        if (c == '&') {
            if (std::string failure = xml_reference_failure(xml, i); !failure.empty()) {
                return failure;
            }
            ++i;
            continue;
        }
        if (c == '>') return "bare > at " + std::to_string(i);
        if (c != '<') {
            const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
            if (open.empty() && !blank) return "text outside the root at " + std::to_string(i);
            ++i;
            continue;
        }
        const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
        std::size_t at = i + (closing ? 2 : 1);
        const std::size_t name_start = at;
        while (at < xml.size() && xml_name_char(xml[at])) ++at;
        const std::string_view name = xml.substr(name_start, at - name_start);
        if (name.empty()) return "a tag without a name at " + std::to_string(i);
        if (closing) {
            if (at >= xml.size() || xml[at] != '>') return "bad end tag at " + std::to_string(i);
            if (open.empty() || open.back() != name) {
                return "</" + std::string(name) + "> closes " +
                       (open.empty() ? std::string("nothing")
                                     : "<" + std::string(open.back()) + ">");
            }
            open.pop_back();
            i = at + 1;
            continue;
        }
        // Attributes: name="value" or name='value', each after a blank.
        for (;;) {
            const std::size_t blank = at;
            while (at < xml.size() && (xml[at] == ' ' || xml[at] == '\n' || xml[at] == '\t')) ++at;
            if (at >= xml.size()) return "unclosed tag <" + std::string(name) + ">";
            if (xml[at] == '>' || xml[at] == '/') break;
            if (at == blank)
                return "an attribute without a blank before it at " + std::to_string(at);
            const std::size_t attribute = at;
            while (at < xml.size() && xml_name_char(xml[at])) ++at;
            if (at == attribute || at + 1 >= xml.size() || xml[at] != '=' ||
                (xml[at + 1] != '"' && xml[at + 1] != '\'')) {
                return "a bad attribute at " + std::to_string(attribute);
            }
            const char quote = xml[at + 1];
            const std::size_t end = xml.find(quote, at + 2);
            if (end == std::string_view::npos) return "an unclosed attribute value";
            for (std::size_t k = at + 2; k < end; ++k) {
                if (xml[k] == '<') return "< in an attribute value at " + std::to_string(k);
                if (xml[k] == '&') {
                    if (std::string failure = xml_reference_failure(xml, k); !failure.empty()) {
                        return failure;
                    }
                }
            }
            at = end + 1;
        }
        const bool empty = xml[at] == '/';
        if (empty && (at + 1 >= xml.size() || xml[at + 1] != '>')) {
            return "bad empty tag at " + std::to_string(i);
        }
        if (open.empty() && root_seen) return "a second root at " + std::to_string(i);
        root_seen = true;
        if (!empty) open.push_back(name);
        i = at + (empty ? 2 : 1);
    }
    if (!open.empty()) return "<" + std::string(open.back()) + "> is never closed";
    if (!root_seen) return "no root element";
    return "";
}

enum class OfficeKind : unsigned char { docx, odt };

// The entries of each package, in their order; the parts named here must
// all be there, one each.
inline const std::vector<std::string>& office_part_names(OfficeKind kind) {
    static const std::vector<std::string> docx = {
        "[Content_Types].xml", "_rels/.rels",
        "word/document.xml",   "word/footnotes.xml",
        "word/endnotes.xml",   "word/comments.xml",
        "word/header1.xml",    "word/footer1.xml",
        "word/styles.xml",     "word/_rels/document.xml.rels",
        "docProps/core.xml",   "docProps/app.xml"};
    static const std::vector<std::string> odt = {"mimetype", "META-INF/manifest.xml", "content.xml",
                                                 "styles.xml", "meta.xml"};
    return kind == OfficeKind::docx ? docx : odt;
}

inline std::string office_package_failure(std::string_view package, OfficeKind kind) {
    std::vector<ReadEntry> entries;
    try {
        entries = read_zip(package);
        const std::vector<ReadEntry> streamed = read_zip(package, ZipReading::stream);
        if (streamed.size() != entries.size()) return "the stream holds other entries";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (streamed[i].name != entries[i].name || streamed[i].bytes != entries[i].bytes) {
                return "the stream differs at " + entries[i].name;
            }
        }
    } catch (const std::exception& e) {
        return std::string("libarchive: ") + e.what();
    }
    const std::vector<std::string>& names = office_part_names(kind);
    if (entries.size() != names.size())
        return "the package has " + std::to_string(entries.size()) + " entries";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (entries[i].name != names[i])
            return "entry " + std::to_string(i) + " is " + entries[i].name;
        if (entries[i].name == "mimetype") {
            if (entries[i].bytes != "application/vnd.oasis.opendocument.text")
                return "a wrong mimetype";
            const auto header = local_header(package, 0);
            if (!header || header->method != 0) return "the mimetype is not stored first";
            continue;
        }
        if (std::string failure = xml_failure(entries[i].bytes); !failure.empty()) {
            return entries[i].name + ": " + failure;
        }
    }
    return "";
}

}  // namespace korvane
