// The reader's scanners, each alone behind the event interface: the same
// bytes mean what each kind of input makes of them, and every scanner
// gives the same events whatever the pieces its bytes come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/document/plain_text_scanner.h"
#include "convert/document/utf16_text_scanner.h"
#include "convert/document/wordstar34_scanner.h"
#include "convert/document/wordstar57_scanner.h"
#include "tests/support/document_event_log.h"

namespace korvane {
namespace {

using reader::PlainTextScanner;
using reader::Utf16TextScanner;
using reader::WordStar34Scanner;
using reader::WordStar57Scanner;

enum class Kind { wordstar_3_4, wordstar_5_7, utf8, code_page, utf16le, utf16be };

// The text's events through the scanner of `kind`, its bytes handed over
// `piece` at a time (with the bytes past their end that the vector steps
// may load), as the reader hands over its buffer.
template <class Scanner>
std::string scan_pieces(Scanner& scanner, EventLog& events, std::string_view text,
                        std::size_t piece) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(text.size() + reader::slack);
    std::size_t at = 0;
    while (at < text.size() && !scanner.ended()) {
        const std::size_t end = std::min(text.size(), at + piece);
        const std::size_t taken =
            scanner.scan(bytes.data() + at, bytes.data() + end, end == text.size());
        // The cases hold no block, so a WordStar scanner stops at none; a
        // soft space that wants its line's end gets the rest.
        at += taken;
        if (taken == 0) piece = text.size();
    }
    scanner.finish();
    return events.log;
}

std::string scanned(Kind kind, std::string_view text, std::size_t piece) {
    EventLog events;
    const WantedEvents wanted;
    switch (kind) {
    case Kind::wordstar_3_4: {
        WordStar34Scanner scanner(events, wanted, code_page_437(), false);
        return scan_pieces(scanner, events, text, piece);
    }
    case Kind::wordstar_5_7: {
        WordStar57Scanner scanner(events, wanted, code_page_437(), false);
        return scan_pieces(scanner, events, text, piece);
    }
    case Kind::utf8:
    case Kind::code_page: {
        PlainTextScanner scanner(events, wanted, code_page_437(), kind == Kind::utf8);
        return scan_pieces(scanner, events, text, piece);
    }
    case Kind::utf16le:
    case Kind::utf16be: {
        Utf16TextScanner scanner(events, wanted, kind == Kind::utf16le);
        return scan_pieces(scanner, events, text, piece);
    }
    }
    return {};
}

TEST(DocumentScanners, EachKindOfInputReadsTheSameBytesItsOwnWay) {
    // A UTF-8 e acute, a soft return, 137, a CR with 140 after it.
    const std::string bytes =
        "\xC3\xA9one\x8D\ntwo\x89x\r\x8C"
        "end";
    const struct {
        const char* name;
        Kind kind;
        std::string events;
    } cases[] = {
        // High bits masked off: C) for the e acute, 137 a tab, 140 a page break.
        {"WordStar 3 and 4", Kind::wordstar_3_4, "'C)one'S'two'T'x'HP'end'"},
        // Bytes above 127 are characters, but 141 with its line feed and
        // the 140 after a CR.
        {"WordStar 5 to 7", Kind::wordstar_5_7, "'\u251C\u2310one'S'two\u00EBx'H'end'"},
        {"plain UTF-8", Kind::utf8, "'\u00E9one\u00EC'H'two\u00EBx'H'\u00EEend'"},
        {"plain text in the code page", Kind::code_page,
         "'\u251C\u2310one\u00EC'H'two\u00EBx'H'\u00EEend'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanned(c.kind, bytes, bytes.size()), c.events);
    }

    // A surrogate pair little-endian and "!"; read big-endian, three
    // characters of their own.
    const std::string units("\x3D\xD8\x00\xDE!\0", 6);
    EXPECT_EQ(scanned(Kind::utf16le, units, units.size()), "'\U0001F600!'");
    EXPECT_EQ(scanned(Kind::utf16be, units, units.size()), "'\u3DD8\u00DE\u2100'");
}

TEST(DocumentScanners, TheEventsDoNotDependOnThePiecesOfTheBytes) {
    const struct {
        const char* name;
        Kind kind;
        std::string text;
    } cases[] = {
        {"WordStar 3 and 4", Kind::wordstar_3_4,
         ".he Page #\r\nSoft\xA0spaced\xA0words \x8D\nwell-\x8D\nknown\x1F\r\n\x02"
         "bold\x02\t\x1B\x82\x1C.pa\r\n..note\r\n"},
        {"WordStar 5 to 7", Kind::wordstar_5_7,
         "caf\x82 \x8D\n\x8D\xA0x\xA0y\r\x8C\x1B\x41\x1C.pl 66\r\nend\x1F"},
        {"plain UTF-8", Kind::utf8,
         "caf\xC3\xA9\r\n\xE2\x82\xAC \xC2\x85x\xE2\x82\tz\x1A"
         "after"},
        {"plain text in the code page", Kind::code_page, "caf\x82\r\r\n\x0C\xFF"},
        {"UTF-16", Kind::utf16le, std::string("a\0\r\0\n\0\x3D\xD8\x00\xDE\x00\xDC", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = scanned(c.kind, c.text, c.text.size());
        EXPECT_NE(whole, "");
        for (std::size_t piece = 1; piece < 8; ++piece) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(scanned(c.kind, c.text, piece), whole);
        }
    }
}

}  // namespace
}  // namespace korvane
