// gen_inputs: benchmark material of any size, the same bytes for the same
// arguments on every machine.
//
//   gen_inputs dos SIZE FILE          DOS prose: CR LF lines of 60-76 bytes,
//                                     paragraphs after blank lines or indents
//   gen_inputs wordstar SIZE FILE     WordStar documents: high-bit word ends,
//                                     soft returns 141 10, soft spaces 160,
//                                     print controls 2/19/25/24 in pairs,
//                                     soft hyphens 31, quotes, dot commands,
//                                     padded with 26 to a whole record
//   gen_inputs dos-line SIZE FILE     the same prose as one line: no line
//   gen_inputs wordstar-line SIZE FILE  end until the last (DOS: a CR LF
//                                     after it; WordStar: none, soft
//                                     hyphens throughout, so that the
//                                     conversion cannot write it ahead)
//   gen_inputs folder KIND COUNT SIZE DIR
//                                     COUNT files of KIND (dos or wordstar)
//                                     sharing SIZE bytes, DIR/doc0001.txt ...
//   gen_inputs archive KIND COUNT MIN MAX DIR
//                                     COUNT files of KIND of MIN to MAX bytes
//                                     each, spread evenly, as an archive of
//                                     real documents is
//   gen_inputs documents KIND COUNT MIN MAX DIR
//                                     the same, the sizes spread evenly on a
//                                     log scale (as many files of 1-2 KiB as
//                                     of 64-128 KiB): the sizes of a real
//                                     archive of letters, chapters and
//                                     reports, most small, a few large
//
// SIZE is a number of bytes with an optional K, M or G (powers of 1024).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view words[] = {
    "the",       "of",        "and",        "to",         "a",          "in",         "is",
    "that",      "for",       "it",         "as",         "was",        "with",       "be",
    "by",        "on",        "not",        "this",       "are",        "or",         "from",
    "at",        "which",     "have",       "an",         "but",        "were",       "can",
    "all",       "their",     "one",        "there",      "been",       "has",        "more",
    "when",      "will",      "would",      "each",       "other",      "into",       "system",
    "program",   "computer",  "printer",    "document",   "paragraph",  "editor",     "keyboard",
    "screen",    "disk",      "file",       "drive",      "memory",     "interface",  "project",
    "report",    "results",   "analysis",   "measured",   "signal",     "voltage",    "circuit",
    "board",     "software",  "designed",   "following",  "described",  "section",    "chapter",
    "however",   "therefore", "although",   "necessary",  "available",  "different",  "important",
    "operation", "character", "controller", "instrument", "laboratory", "university", "experiment",
    "connected", "sequence",  "reading",    "written",    "each",       "command",    "value",
    "number",    "address",   "output",     "input",      "time",       "first",      "second",
    "simple",    "small",     "large",      "standard",   "several",    "given",
};
constexpr std::size_t word_count = sizeof words / sizeof words[0];

constexpr std::string_view dot_lines[] = {
    ".pa", ".PA", ".he Chapter heading", ".op", ".pn 1", ".lh 12", ".sr 10", ".cw 12",
};

// splitmix64: fast, and the same stream everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

class Writer {
public:
    explicit Writer(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
        buffer_.reserve(capacity);
    }
    ~Writer() {
        flush();
        if (std::fclose(file_) != 0) {
            std::perror("gen_inputs");
            std::exit(1);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void put(std::string_view bytes) {
        buffer_ += bytes;
        written_ += bytes.size();
        if (buffer_.size() >= capacity) flush();
    }
    void put(char byte) { put(std::string_view(&byte, 1)); }
    std::uint64_t written() const { return written_; }

private:
    static constexpr std::size_t capacity = std::size_t{1} << 20;
    void flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            std::perror("gen_inputs");
            std::exit(1);
        }
        buffer_.clear();
    }
    std::FILE* file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

// One line of prose words, 60 to 76 bytes; `sentence_start` carries across
// lines so that sentences run on.
std::string prose_line(Random& random, bool& sentence_start) {
    const std::size_t width = 60 + random.below(17);
    std::string line;
    while (true) {
        std::string word(words[random.below(word_count)]);
        if (sentence_start) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        sentence_start = false;
        if (random.one_in(9)) {
            word += random.one_in(3) ? "," : ".";
            sentence_start = word.back() == '.';
        }
        if (!line.empty() && line.size() + 1 + word.size() > width) break;
        if (!line.empty()) line += ' ';
        line += word;
    }
    return line;
}

void dos_text(Writer& out, std::uint64_t size, std::uint64_t seed) {
    Random random(seed);
    bool sentence_start = true;
    while (out.written() < size) {
        const std::size_t lines = 3 + random.below(10);
        // Paragraphs start after a blank line, or indented by blanks or a tab.
        const std::size_t style = random.below(4);
        if (style == 0) out.put("\r\n");
        for (std::size_t i = 0; i < lines && out.written() < size; ++i) {
            if (i == 0 && style == 1) out.put("     ");
            if (i == 0 && style == 2) out.put('\t');
            out.put(prose_line(random, sentence_start));
            out.put("\r\n");
        }
    }
}

// A prose line in WordStar's form: each word's last letter before a blank
// carries the high bit, justification adds soft spaces, some words are
// set bold, underlined, italic or struck out, some are quoted, and a long
// word at the line end may be hyphenated softly.
std::string wordstar_line(Random& random, bool& sentence_start) {
    std::string plain = prose_line(random, sentence_start);
    std::string line;
    std::size_t word_begin = 0;
    for (std::size_t i = 0; i <= plain.size(); ++i) {
        if (i < plain.size() && plain[i] != ' ') continue;
        std::string word = plain.substr(word_begin, i - word_begin);
        const bool last = i == plain.size();
        if (word.size() > 7 && random.one_in(12)) word.insert(word.size() / 2, 1, '\x1f');
        if (random.one_in(40)) word = "\"" + word + "\"";
        if (random.one_in(25)) {
            static constexpr char controls[] = {2, 19, 25, 24};
            const char control = controls[random.below(4)];
            word = std::string(1, control) + word + std::string(1, control);
        }
        if (!last) {
            word.back() = static_cast<char>(static_cast<unsigned char>(word.back()) | 128);
            word += ' ';
            if (random.one_in(6)) word += '\xa0';
        } else if (word.size() > 6 && random.one_in(8)) {
            word += '\x1f';  // hyphenated here, the rest of the word on the next line
        }
        line += word;
        word_begin = i + 1;
    }
    return line;
}

// Prose lines joined by blanks into one line of `size` bytes in all.
void dos_one_line(Writer& out, std::uint64_t size, std::uint64_t seed) {
    Random random(seed);
    bool sentence_start = true;
    const std::uint64_t text_size = size > 2 ? size - 2 : 0;
    while (out.written() < text_size) {
        std::string piece = prose_line(random, sentence_start) + ' ';
        if (piece.size() > text_size - out.written()) piece.resize(text_size - out.written());
        out.put(piece);
    }
    out.put("\r\n");
}

// WordStar prose lines joined by soft spaces into one line that no 13 or
// 141 ends, then 26s to a whole record.
void wordstar_one_line(Writer& out, std::uint64_t size, std::uint64_t seed) {
    Random random(seed);
    bool sentence_start = true;
    const std::uint64_t text_size = size > 128 ? size - 128 : 0;
    while (out.written() < text_size) {
        out.put(wordstar_line(random, sentence_start));
        out.put(" \xa0");
    }
    do {
        out.put('\x1a');
    } while (out.written() % 128 != 0 || out.written() < size);
}

void wordstar_document(Writer& out, std::uint64_t size, std::uint64_t seed) {
    Random random(seed);
    bool sentence_start = true;
    // Reserve room for the closing 26s, so that the file is `size` bytes.
    const std::uint64_t text_size = size > 128 ? size - 128 : 0;
    while (out.written() < text_size) {
        if (random.one_in(15)) {
            out.put(dot_lines[random.below(std::size(dot_lines))]);
            out.put("\r\n");
        }
        const std::size_t lines = 3 + random.below(10);
        if (random.one_in(2)) out.put("\r\n");
        for (std::size_t i = 0; i < lines && out.written() < text_size; ++i) {
            if (i == 0 && random.one_in(2)) out.put("     ");
            out.put(wordstar_line(random, sentence_start));
            // Soft returns inside the paragraph, a hard one at its end.
            out.put(i + 1 < lines ? "\x8d\n" : "\r\n");
        }
    }
    do {
        out.put('\x1a');
    } while (out.written() % 128 != 0 || out.written() < size);
}

std::uint64_t parse_size(const char* text) {
    char* end = nullptr;
    std::uint64_t value = std::strtoull(text, &end, 10);
    switch (*end) {
    case 'G': value <<= 10; [[fallthrough]];
    case 'M': value <<= 10; [[fallthrough]];
    case 'K':
        value <<= 10;
        ++end;
        break;
    default: break;
    }
    if (end == text || *end != '\0') {
        std::fprintf(stderr, "gen_inputs: bad size '%s'\n", text);
        std::exit(2);
    }
    return value;
}

void generate(std::string_view kind, std::uint64_t size, const std::string& path,
              std::uint64_t seed) {
    Writer out(path);
    if (kind == "dos") {
        dos_text(out, size, seed);
    } else if (kind == "wordstar") {
        wordstar_document(out, size, seed);
    } else if (kind == "dos-line") {
        dos_one_line(out, size, seed);
    } else if (kind == "wordstar-line") {
        wordstar_one_line(out, size, seed);
    } else {
        std::fprintf(stderr, "gen_inputs: unknown kind '%.*s'\n", static_cast<int>(kind.size()),
                     kind.data());
        std::exit(2);
    }
}

// A size from `least` to `most`, evenly on a log scale.
std::uint64_t size_on_log_scale(Random& random, std::uint64_t least, std::uint64_t most) {
    // 53 random bits: a fraction of the way from log(least) to log(most).
    const double at = static_cast<double>(random.next() >> 11) / 9007199254740992.0;
    const double span = std::log(static_cast<double>(most) / static_cast<double>(least));
    const auto size = static_cast<std::uint64_t>(static_cast<double>(least) * std::exp(at * span));
    return std::clamp(size, least, most);
}

int usage() {
    std::fputs(
        "usage: gen_inputs dos|wordstar|dos-line|wordstar-line SIZE FILE\n"
        "       gen_inputs folder dos|wordstar COUNT SIZE DIR\n"
        "       gen_inputs archive dos|wordstar COUNT MIN MAX DIR\n"
        "       gen_inputs documents dos|wordstar COUNT MIN MAX DIR\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        generate(argv[1], parse_size(argv[2]), argv[3], 1987);
        return 0;
    }
    if (argc == 6 && std::string_view(argv[1]) == "folder") {
        const std::uint64_t count = parse_size(argv[3]);
        const std::uint64_t size = parse_size(argv[4]);
        if (count == 0) return usage();
        for (std::uint64_t i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/doc%04llu.txt", static_cast<unsigned long long>(i));
            generate(argv[2], size / count, argv[5] + std::string(name), i);
        }
        return 0;
    }
    const bool evenly = argc == 7 && std::string_view(argv[1]) == "archive";
    const bool log_scale = argc == 7 && std::string_view(argv[1]) == "documents";
    if (evenly || log_scale) {
        const std::uint64_t count = parse_size(argv[3]);
        const std::uint64_t least = parse_size(argv[4]);
        const std::uint64_t most = parse_size(argv[5]);
        if (count == 0 || most < least || least == 0) return usage();
        Random sizes(count);
        for (std::uint64_t i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/doc%05llu.txt", static_cast<unsigned long long>(i));
            const std::uint64_t size = log_scale ? size_on_log_scale(sizes, least, most)
                                                 : least + sizes.next() % (most - least + 1);
            generate(argv[2], size, argv[6] + std::string(name), i);
        }
        return 0;
    }
    return usage();
}
