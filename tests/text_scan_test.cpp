// The writers' scans 16 bytes at a time against the same rules byte by
// byte: the first byte to write another way, the characters before it, the
// copy with replacements, the count of characters. Texts of every length
// around the 16 of a step, from every starting place, of the bytes that
// matter (the marks, spaces, runs of spaces, UTF-8 lead and continuation
// bytes) and of any byte.
#include "convert/document/text_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvane {
namespace {

using Marks = ByteSet<'&', '<', '>', '"', '\\', '*'>;

std::vector<std::string> texts() {
    std::mt19937 random(2031);
    const std::string alphabet = std::string("ab &<>\"\\*  ") + "\xC3\xA9\x80\xE2\x82\xAC\xF0";
    std::vector<std::string> out;
    for (std::size_t size = 0; size <= 70; ++size) {
        for (int k = 0; k < 30; ++k) {
            std::string text;
            for (std::size_t i = 0; i < size; ++i) {
                text += k % 5 == 4 ? static_cast<char>(random() % 256)
                                   : alphabet[random() % alphabet.size()];
            }
            out.push_back(text);
        }
    }
    out.push_back(std::string(40, ' '));
    out.push_back(std::string(40, 'x') + " " + std::string(40, 'y'));
    return out;
}

bool operator==(const TextScan& a, const TextScan& b) {
    return a.end == b.end && a.characters == b.characters && a.space_before == b.space_before;
}

TEST(TextScan, FindsWhatTheByteByByteRuleFinds) {
    for (const std::string& text : texts()) {
        for (std::size_t from = 0; from <= text.size(); ++from) {
            for (const bool fold : {false, true}) {
                for (const bool space_before : {false, true}) {
                    SCOPED_TRACE("\"" + text + "\" from " + std::to_string(from) +
                                 (fold ? " folding" : "") + (space_before ? " after a space" : ""));
                    const TextScan fast = Marks::scan(text, from, fold, space_before);
                    const TextScan plain = Marks::scan_plain(text, from, fold, space_before);
                    EXPECT_TRUE(fast == plain)
                        << fast.end << " " << fast.characters << " " << fast.space_before
                        << " against " << plain.end << " " << plain.characters << " "
                        << plain.space_before;
                }
            }
        }
    }
}

TEST(TextScan, CopiesWithReplacementsAsTheByteByByteRuleDoes) {
    const auto replacement = [](char c) -> std::string_view {
        switch (c) {
        case ' ': return "_";
        case '&': return "&amp;";
        case '<': return "";
        case '"': return "[quot]";
        default: return "#";
        }
    };
    for (const std::string& text : texts()) {
        for (const bool fold : {false, true}) {
            for (const bool space_before : {false, true}) {
                SCOPED_TRACE("\"" + text + "\"" + (fold ? " folding" : "") +
                             (space_before ? " after a space" : ""));
                std::string fast(Marks::room_for<6>(text.size()), '?');
                std::string plain(Marks::room_for<6>(text.size()), '?');
                fast.resize(
                    Marks::copy_replacing<6>(text, fold, space_before, fast.data(), replacement));
                plain.resize(Marks::copy_replacing_plain<6>(text, fold, space_before, plain.data(),
                                                            replacement));
                EXPECT_EQ(fast, plain);
            }
        }
    }
}

TEST(TextScan, TheByteByByteRuleStopsAtMarksAndAtASpaceAfterASpace) {
    const struct {
        const char* text;
        bool fold;
        bool space_before;
        std::size_t end;
        std::size_t characters;
    } cases[] = {
        {"plain text", true, false, 10, 10},   {"a & b", true, false, 2, 2},
        {"two  spaces", false, false, 11, 11}, {"two  spaces", true, false, 4, 4},
        {" after a space", true, true, 0, 0},  {" after a space", false, true, 14, 14},
        {"caf\xC3\xA9 <", true, false, 6, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TextScan found = Marks::scan_plain(c.text, 0, c.fold, c.space_before);
        EXPECT_EQ(found.end, c.end);
        EXPECT_EQ(found.characters, c.characters);
    }
}

TEST(TextScan, CountsTheCharactersOfUtf8Text) {
    for (const std::string& text : texts()) {
        std::size_t characters = 0;
        for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_EQ(utf8_characters(text), characters) << text;
    }
    // Past the 255 steps of 16 bytes that one count of each lane holds.
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "\xC3\xA9x";
    EXPECT_EQ(utf8_characters(long_text), 6000u);
}

}  // namespace
}  // namespace korvane
