// Any bytes, in pieces of any size, through the text writers of the
// word-processor targets, checked against plain readers of what they
// wrote:
// - XML (text, attribute values, DOCX runs, ODT runs): the document is
//   valid UTF-8 of characters XML 1.0 allows, its tags balance, every &
//   starts a reference that this target writes, and the text read back
//   (references resolved, tab/break/space elements turned back into
//   characters) is the input with each invalid sequence and control
//   character as U+FFFD;
// - RTF: 7-bit ASCII, braces balanced, and the text read back (escapes,
//   \uN? with their surrogates, \tab, \line, \'20, a control word's
//   delimiting space dropped) is the same;
// - the zip package: the pieces written into a deflated entry, beside a
//   stored one, read back whole through libarchive's reader.
//
// Input layout: one byte (bit 0: also through a zip package; bits 1-7 the
// piece size 1 + n), then the text.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/document/rtf_text.h"
#include "convert/document/unicode_text.h"
#include "convert/document/xml_text.h"
#include "convert/document/zip_package.h"
#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "tests/support/zip_reader.h"

using namespace korvane;

namespace {

// The input as every writer is to show it: each character that the
// writers keep, U+FFFD for the rest, and a carriage return with or
// without its line feed as one line feed where `breaks_as_lf`.
std::u32string expected_text(std::string_view input, bool breaks_as_lf) {
    std::u32string text;
    for (std::size_t at = 0; at < input.size();) {
        const Utf8Step step = decode_utf8(input, at);
        at += step.length;
        char32_t c = text_character(step.character);
        if (breaks_as_lf && c == 13) {
            if (at < input.size() && input[at] == '\n') ++at;
            c = 10;
        }
        text += c;
    }
    return text;
}

// UTF-8 read the other way round from decode_utf8: by the count of the
// lead byte's high bits, then the value checked for overlong forms,
// surrogates and the end of Unicode. Nothing on failure.
std::optional<std::u32string> strict_utf8(std::string_view bytes) {
    std::u32string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        int n = 0;
        while (n < 5 && (lead & (0x80 >> n)) != 0) ++n;
        if (n == 1 || n > 4) return std::nullopt;
        const int length = n == 0 ? 1 : n;
        if (at + static_cast<std::size_t>(length) > bytes.size()) return std::nullopt;
        char32_t c = n == 0 ? lead : lead & (0x7Fu >> n);
        for (int i = 1; i < length; ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (b & 0x3Fu);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out += c;
        at += static_cast<std::size_t>(length);
    }
    return out;
}

bool xml_char(char32_t c) {
    return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string utf8_of(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) append_utf8(out, c);
    return out;
}

// The character of an XML reference that the writers write (`name`
// between & and ;), or none.
std::optional<char32_t> referenced(const std::u32string& name) {
    static const std::pair<std::u32string_view, char32_t> references[] = {
        {U"amp", '&'},   {U"lt", '<'}, {U"gt", '>'}, {U"quot", '"'},
        {U"apos", '\''}, {U"#9", 9},   {U"#10", 10}, {U"#13", 13},
    };
    for (const auto& [known, c] : references) {
        if (known == name) return c;
    }
    return std::nullopt;
}

std::u32string read_xml(const std::u32string& xml, std::string_view input);

// The XML read so far: the text, and the elements open.
struct XmlRead {
    std::u32string text;
    std::vector<std::u32string> open;
};

// A tag (between < and >) of the XML the writers make: an attribute
// value's element <a v="..."/> read as text, the DOCX and ODT elements of
// tabs, breaks and spaces as their characters, any other element opened
// or closed.
void read_tag(const std::u32string& tag, XmlRead& read, std::string_view input,
              const std::function<void(const char*)>& fail) {
    if (tag.rfind(U"a v=\"", 0) == 0) {
        if (tag.size() < 7 || tag.substr(tag.size() - 2) != U"\"/") fail("a broken attribute");
        const std::u32string value = tag.substr(5, tag.size() - 7);
        if (value.find_first_of(U"<\"\t\n\r") != std::u32string::npos)
            fail("an attribute value holds < \" or raw white space");
        read.text += read_xml(U"<doc>" + value + U"</doc>", input);
    } else if (tag == U"w:tab/" || tag == U"text:tab/") {
        read.text += U'\t';
    } else if (tag == U"w:br/" || tag == U"text:line-break/") {
        read.text += U'\n';
    } else if (tag == U"text:s/") {
        read.text += ' ';
    } else if (tag.rfind(U"text:s text:c=\"", 0) == 0) {
        const std::string count = utf8_of(tag.substr(15, tag.size() - 17));
        const int n = std::atoi(count.c_str());
        if (n < 2 || std::to_string(n) != count) fail("a bad space count");
        read.text.append(static_cast<std::size_t>(n), U' ');
    } else if (tag.back() == '/') {
        fail("an empty element this writer does not write");
    } else if (tag.front() == '/') {
        if (read.open.empty() || read.open.back() != tag.substr(1)) fail("tags do not balance");
        read.open.pop_back();
    } else {
        read.open.push_back(tag.substr(0, tag.find(' ')));
    }
}

// A reader of the XML the writers make: the text of the document element
// <doc>, with attribute values of <a v="..."/> as text too, tabs, breaks
// and spaces of the DOCX and ODT elements as their characters.
std::u32string read_xml(const std::u32string& xml, std::string_view input) {
    const std::function<void(const char*)> fail = [&](const char* what) {
        fuzz::fail(std::string("XML: ") + what, fuzz::codes(input) + "\nXML: " + utf8_of(xml));
    };
    XmlRead read;
    for (std::size_t at = 0; at < xml.size();) {
        const char32_t c = xml[at];
        if (!xml_char(c)) fail("a character XML forbids");
        if (c == '>') fail("a > in text");
        if (c != '&' && c != '<') {
            read.text += c;
            ++at;
            continue;
        }
        const std::size_t end = xml.find(c == '&' ? ';' : '>', at);
        if (end == std::u32string::npos)
            fail(c == '&' ? "an & without its ;" : "a tag without its >");
        const std::u32string inside = xml.substr(at + 1, end - at - 1);
        at = end + 1;
        if (c == '<') {
            read_tag(inside, read, input, fail);
            continue;
        }
        const std::optional<char32_t> character = referenced(inside);
        if (!character) fail("a reference this writer does not write");
        read.text += *character;
    }
    if (!read.open.empty()) fail("an element left open");
    return read.text;
}

// The RTF that RtfText writes, read back.
class RtfReader {
public:
    RtfReader(std::string_view rtf, std::string_view input) : rtf_(rtf), input_(input) {}

    // The text inside one group.
    std::u32string text() {
        while (at_ < rtf_.size()) {
            const char c = rtf_[at_];
            if (static_cast<unsigned char>(c) >= 128 || static_cast<unsigned char>(c) < 32)
                fail("a byte beyond 7-bit text");
            if (c == '{' || c == '}') {
                depth_ += c == '{' ? 1 : -1;
                if (depth_ < 0) fail("a } without its {");
                ++at_;
            } else if (c != '\\') {
                text_ += static_cast<char32_t>(c);
                ++at_;
            } else {
                escape();
            }
        }
        if (depth_ != 0) fail("braces do not balance");
        if (high_surrogate_ != 0) fail("a high surrogate at the end");
        return text_;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        fuzz::fail(std::string("RTF: ") + what,
                   fuzz::codes(input_) + "\nRTF: " + std::string(rtf_));
    }

    // What a backslash at at_ begins: an escaped character, \'20 or a
    // control word.
    void escape() {
        if (at_ + 1 >= rtf_.size()) fail("a \\ at the end");
        const char next = rtf_[at_ + 1];
        if (next == '\\' || next == '{' || next == '}') {
            text_ += static_cast<char32_t>(next);
            at_ += 2;
        } else if (next == '\'') {
            if (rtf_.substr(at_, 4) != "\\'20") fail("a \\' other than \\'20");
            text_ += ' ';
            at_ += 4;
        } else {
            control_word();
        }
    }

    void control_word() {
        std::size_t end = at_ + 1;
        while (end < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[end]))) ++end;
        const std::string word(rtf_.substr(at_ + 1, end - at_ - 1));
        std::size_t digits = end;
        if (digits < rtf_.size() && rtf_[digits] == '-') ++digits;
        while (digits < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[digits])))
            ++digits;
        const std::string parameter(rtf_.substr(end, digits - end));
        at_ = digits;
        if (at_ < rtf_.size() && rtf_[at_] == ' ') ++at_;  // the delimiter
        if (word == "tab") {
            text_ += U'\t';
        } else if (word == "line") {
            text_ += U'\n';
        } else if (word == "u") {
            if (unicode(parameter)) return;         // a high surrogate, its low one to follow
        } else if (word != "b" && word != "par") {  // the test's own words around the text
            fail("a control word this writer does not write");
        }
        if (high_surrogate_ != 0) fail("a high surrogate alone");
    }

    // \uN? of a character, or of one of its surrogates: whether it was a
    // high surrogate.
    bool unicode(const std::string& parameter) {
        if (at_ >= rtf_.size() || rtf_[at_] != '?') fail("a \\u without its fallback");
        ++at_;
        int unit = std::atoi(parameter.c_str());
        if (unit < -32768 || unit > 32767) fail("a \\u beyond 16 bits");
        if (unit < 0) unit += 65536;
        const auto u = static_cast<char32_t>(unit);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (high_surrogate_ != 0) fail("two high surrogates");
            high_surrogate_ = u;
            return true;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (high_surrogate_ == 0) fail("a low surrogate alone");
            text_ +=
                static_cast<char32_t>(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (u - 0xDC00));
            high_surrogate_ = 0;
            return false;
        }
        if (u < 128) fail("a \\u for ASCII");
        text_ += u;
        return false;
    }

    std::string_view rtf_;
    std::string_view input_;
    std::size_t at_ = 0;
    std::u32string text_;
    int depth_ = 0;
    char32_t high_surrogate_ = 0;
};

class StringSink : public ByteSink {
public:
    void write(std::string_view bytes) override { data += bytes; }
    std::string data;
};

// XML in each of its four forms, the pieces written one after another.
void check_xml(const std::vector<std::string_view>& pieces, std::string_view input) {
    std::string text = "<doc>", attribute = "<doc>", docx = "<doc>", odt = "<doc><p>";
    OdtText paragraph;
    paragraph.begin_paragraph();
    for (const std::string_view p : pieces) {
        append_xml_text(text, p);
        attribute += "<a v=\"";
        append_xml_attribute(attribute, p);
        attribute += "\"/>";
        docx += "<w:r>";
        append_docx_run_text(docx, p);
        docx += "</w:r>";
        odt += "<span>";
        paragraph.append(odt, p);
        odt += "</span>";
    }
    text += "</doc>";
    attribute += "</doc>";
    docx += "</doc>";
    odt += "</p></doc>";
    struct Form {
        const char* name;
        const std::string& xml;
        bool breaks_as_lf;
    };
    for (const Form& form : {Form{"text", text, false}, Form{"attribute", attribute, false},
                             Form{"DOCX", docx, true}, Form{"ODT", odt, true}}) {
        const std::optional<std::u32string> xml = strict_utf8(form.xml);
        if (!xml) fuzz::fail(std::string(form.name) + ": not UTF-8", fuzz::codes(input));
        // A DOCX or ODT break that fell between two pieces is two breaks.
        std::u32string expected;
        for (const std::string_view p : pieces) expected += expected_text(p, form.breaks_as_lf);
        if (read_xml(*xml, input) != expected) {
            fuzz::fail(std::string(form.name) + ": the text read back differs",
                       fuzz::codes(input) + "\nXML: " + form.xml);
        }
    }
}

// RTF, with a control word and a group between the pieces.
void check_rtf(const std::vector<std::string_view>& pieces, std::string_view input) {
    std::string rtf;
    RtfText writer;
    writer.open_group(rtf);
    std::u32string expected;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i % 3 == 1) writer.control(rtf, "b");
        if (i % 3 == 2) writer.open_group(rtf);
        writer.text(rtf, pieces[i]);
        if (i % 3 == 2) writer.close_group(rtf);
        expected += expected_text(pieces[i], true);
    }
    writer.control(rtf, "par");
    writer.close_group(rtf);
    if (RtfReader(rtf, input).text() != expected)
        fuzz::fail("RTF: the text read back differs", fuzz::codes(input) + "\nRTF: " + rtf);
}

// The pieces written into a deflated entry, beside a stored one.
void check_zip(const std::vector<std::string_view>& pieces, std::string_view input) {
    StringSink sink;
    ZipPackage package(sink);
    package.add_stored("mimetype", input.substr(0, 16));
    package.begin_deflated("content.xml");
    for (const std::string_view p : pieces) package.write(p);
    package.finish();
    const std::vector<ReadEntry> entries = read_zip(sink.data, ZipReading::stream);
    fuzz::check(entries.size() == 2, "zip: two entries");
    fuzz::check_bytes(entries[0].bytes, input.substr(0, 16), "zip: the stored entry");
    fuzz::check_bytes(entries[1].bytes, input, "zip: the deflated entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool zip = (data[0] & 1) != 0;
    const std::size_t piece = 1 + (data[0] >> 1);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < input.size(); at += piece)
        pieces.push_back(input.substr(at, piece));
    check_xml(pieces, input);
    check_rtf(pieces, input);
    if (zip) check_zip(pieces, input);
    return 0;
}
