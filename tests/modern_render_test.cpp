// The Markdown target as a real CommonMark renderer reads it (see
// tests/support/markdown_rendering.h): every output rendered by cmark must
// show the words and characters of the text target's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/document_files.h"
#include "tests/support/document_pieces.h"
#include "tests/support/markdown_rendering.h"
#include "tests/support/modern_rig.h"

namespace korvane {
namespace {

using ws::extended;
using ws::header;
using ws::note;

// "" when the Markdown of `input`, rendered, shows what its text shows.
std::string rendering_failure(const std::string& input, bool keep_comments) {
    return markdown_rendering_failure(
        convert_modern_bytes(input, ModernTarget::markdown, keep_comments).output,
        convert_modern_bytes(input, ModernTarget::text, keep_comments).output);
}

#if defined(KORVANE_HAVE_CMARK)
#define SKIP_WITHOUT_CMARK()
#else
#define SKIP_WITHOUT_CMARK() \
    GTEST_SKIP() << "built without libcmark (Debian's libcmark-dev): no CommonMark renderer"
#endif

// A line that makes a WordStar 4 document of any input (it is a dot command).
const std::string wordstar4 = ".op\r\n";

TEST(ModernMarkdownRendered, TrickyTextShowsAsItsText) {
    SKIP_WITHOUT_CMARK();
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"bold after punctuation before a letter",
         "\x02"
         "0A}\x02"
         "attrem\r\n"},
        {"bold of punctuation between letters", "x\x02(a)\x02y and x\x02...\x02y\r\n"},
        {"bold from a letter to punctuation",
         "a\x02"
         "b.\x02"
         "c \x02.b\x02"
         "c\r\n"},
        {"underline inside a word, both ends",
         "un\x13"
         "der\x13line \x13"
         "D\x13"
         "ata\r\n"},
        {"underline then a letter on the next line", "\x13under\x13\r\nnext ____ -> a\\\r\n"},
        {"underlined first letters",
         "\x13"
         "A\x13T\x13t\x13"
         "entio\x13N\x13\r\n"},
        {"italics around punctuation", "\x19(x)\x19y \x19\"q\"\x19, \x19x\x19!\r\n"},
        {"bold with italics inside and out",
         "\x13u\x02ub\x13"
         "b\x02 \x02\x19"
         "bi\x19\x02 a\x02\x19"
         "b\x19\x02"
         "c\r\n"},
        {"italics with bold closing inside it",
         "\x19i\x02ib\x02\x19x \x19"
         "a \x02"
         "b\x02\x19\r\n"},
        {"a style ending after a tab",
         "\x02"
         "a\t\x02"
         "b \x19x\t\x19\r\n"},
        {"binding spaces at a style's edges",
         "\x02\x0F"
         "a\x0F\x02"
         "b x\x19\x0Fy\x19z\r\n"},
        {"strikeout, superscript and subscript",
         "\x18st\x18 x\x14"
         "2\x14 H\x16"
         "2\x16O a\x18"
         "b\x02"
         "c\x02\x18"
         "d\r\n"},
        {"styles around code page 437 letters and marks",
         "caf\x02" + extended(0x82) + "\x02 \x02" + extended(0xAE) + "a" + extended(0xAF) +
             "\x02z " + extended(0x81) + "\x19" + extended(0x9C) + "\x19" + extended(0xE1) +
             "\r\n"},
        {"line starts that make blocks",
         "# h\r\n> q\r\n- i\r\n+ j\r\n* k\r\n1. l\r\n12) m\r\n= n\r\n--- o\r\n< p\r\n"
         "<!-- c --> r\r\n<div>s</div>\r\n    t\r\n```u\r\n~~~v\r\n|w|x|\r\n"},
        {"markdown characters in text",
         "*s* _u_ ~d~ ~~e~~ `c` [x](y) ![i](j) <t> &amp; a\\b | $m$ {z} 2*3 a_b_c\r\n"},
        {"a line of underscores, of asterisks, of equals signs", "x\r\n____\r\n***\r\n===\r\n"},
        {"a trailing backslash", "end\\\r\nnext\\\r\n\r\nlast\\\r\n"},
        {"text that reads like a footnote mark", "a [^1] b\r\n\r\n[^1]: c\r\n\r\n[^2]:\r\n"},
        {"lines of blanks and tabs", "a\r\n   \r\nb\r\n\t\r\nc\r\n\t\td\r\n"},
        {"spaces between and before words", "  two  spaces   three\r\n     five\r\n"},
        {"a style open across paragraphs and lines", "\x02one\r\n\r\ntwo\r\nthree\x02\r\n"},
        {"a soft return inside a style", "\x02one \x8D\ntwo\x02 three\r\n"},
        {"a page break inside a style",
         "\x02"
         "a\r\n.pa\r\nb\x02\r\n"},
        {"comments",
         "a\r\n..rem *x* _y_\r\nb \x02"
         "c\x02\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool keep : {false, true}) {
            EXPECT_EQ(rendering_failure(wordstar4 + c.input, keep), "");
        }
    }
}

TEST(ModernMarkdownRendered, NotesShowAsTheirText) {
    SKIP_WITHOUT_CMARK();
    const std::string h = header();
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"a note of one word", h + "x" + note(3, "ibid.") + "\r\n"},
        {"an empty note", h + "x" + note(3, "") + " y" + note(3, "second") + "\r\n"},
        {"a note of a word and a title", h + "x" + note(3, "see \"Title\"") + "\r\n"},
        {"a note of a word and parentheses", h + "x" + note(3, "p. (12)") + "\r\n"},
        {"a note of several words", h + "x" + note(3, "A longer note.") + "\r\n"},
        {"a reference before a colon at a paragraph's start",
         h + note(3, "n") + ": text\r\n\r\n" + note(4, "m", 2) + ":\r\n"},
        {"styles in notes and around references", h +
                                                      "\x02"
                                                      "b" +
                                                      note(3,
                                                           "\x19it\x19"
                                                           "x") +
                                                      "\x02"
                                                      "a \x19w" +
                                                      note(3, "y\x02z\x02") + "\x19\r\n"},
        {"comment notes", h + "a" +
                              note(6,
                                   "c \x02"
                                   "b\x02") +
                              "b " + note(5, "r") + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool keep : {false, true}) {
            EXPECT_EQ(rendering_failure(c.input, keep), "");
        }
    }
}

// Documents made of random pieces (tests/support/document_pieces.h).
TEST(ModernMarkdownRendered, RandomDocumentsShowAsTheirText) {
    SKIP_WITHOUT_CMARK();
    std::mt19937 random(2027);
    for (int k = 0; k < 400; ++k) {
        const std::string doc = random_document(random, 40);
        SCOPED_TRACE(k);
        EXPECT_EQ(rendering_failure(doc, k % 2 == 0), "");
    }
}

TEST(ModernMarkdownRendered, EveryDocumentOfTheCorpusShowsAsItsText) {
    SKIP_WITHOUT_CMARK();
    std::vector<std::filesystem::path> docs = documents_in(KORVANE_CORPUS);
    docs.push_back(std::filesystem::path(KORVANE_FIXTURES) / "modern" / "SAMPLE7.WS");
    ASSERT_GT(docs.size(), 8u);
    for (const auto& doc : docs) {
        SCOPED_TRACE(doc.string());
        for (const bool keep : {false, true})
            EXPECT_EQ(rendering_failure(read_document_file(doc), keep), "");
    }
}

// The documents beside the project, which it may not keep: read where
// they are, or skipped.
TEST(ModernMarkdownRendered, EveryDocumentOfTheSharedCorpusShowsAsItsText) {
    SKIP_WITHOUT_CMARK();
    const std::vector<std::filesystem::path> docs = shared_documents();
    if (docs.empty())
        GTEST_SKIP() << KORVANE_SHARED_CORPUS " is missing: no shared documents to read";
    for (const auto& doc : docs) {
        SCOPED_TRACE(doc.string());
        for (const bool keep : {false, true})
            EXPECT_EQ(rendering_failure(read_document_file(doc), keep), "");
    }
}

}  // namespace
}  // namespace korvane
