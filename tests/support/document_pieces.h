// Documents made of random pieces, for the writers' checks that hold for
// any document: words, the characters each target writes otherwise,
// spaces, tabs, print controls, line ends soft and hard, page breaks, soft
// hyphens, comment lines, page commands (headers and footers, numbering,
// centring, margins, columns), notes of every kind and extended
// characters, in a WordStar 7 file.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "tests/support/modern_rig.h"

namespace korvane {

inline const std::vector<std::string>& document_pieces() {
    using ws::extended;
    using ws::note;
    static const std::vector<std::string> pieces = {
        "word",
        "a",
        "Zz",
        "9",
        ".",
        ",",
        "(",
        ")",
        "\"",
        "'",
        "-",
        ">",
        "#",
        "\\#",
        "*",
        "_",
        "~",
        "`",
        "[",
        "]",
        "{",
        "}",
        "\\",
        "<",
        "!",
        "|",
        "&",
        ":",
        " ",
        "  ",
        "    ",
        "\t",
        "\x0F",
        "\x02",
        "\x13",
        "\x19",
        "\x18",
        "\x04",
        "\x14",
        "\x16",
        "\r\n",
        "\r\n\r\n",
        "\x8D\n",
        " \x8D\n",
        "\x0C",
        "\x1F",
        "\r\n..rem\r\n",
        "\r\n.pa\r\n",
        "\r\n.he H #\r\n",
        "\r\n.fo\r\n",
        "\r\n.pn 3\r\n",
        "\r\n.oc on\r\n",
        "\r\n.oc off\r\n",
        "\r\n.lm 5\r\n",
        "\r\n.pl 20\r\n",
        "\r\n.co 2\r\n",
        extended(0x82),
        extended(0xAE),
        extended(0x9C),
        extended(0xFA),
        extended(0x15),
        note(3,
             "n\x02"
             "b\x02"),
        note(4, "x"),
        note(4, "x\r\n.he no\r\n"),
        note(5, "a"),
        note(6, "c"),
        note(6, "c{"),
    };
    return pieces;
}

// A document of 1 to `most` random pieces, ending in a hard return.
inline std::string random_document(std::mt19937& random, int most) {
    const std::vector<std::string>& pieces = document_pieces();
    std::string doc = ws::header();
    const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(most));
    for (int i = 0; i < length; ++i) doc += pieces[random() % pieces.size()];
    return doc + "\r\n";
}

}  // namespace korvane
