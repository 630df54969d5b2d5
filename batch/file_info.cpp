#include "batch/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>

#include "batch/convert_modern.h"
#include "batch/descriptor_source.h"
#include "batch/names_in_messages.h"
#include "batch/run_jobs.h"
#include "batch/text_check.h"
#include "platform/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::batch {
namespace {

// Which of the 64 bytes from p on are blanks: bit i for p[i].
std::uint64_t blanks(const char* p) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    for (std::ptrdiff_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        bits |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
                << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(p[i] == ' ') << i;
#endif
    return bits;
}

// The counts of FileInfo from the reader's events, keeping and dropping
// what the text target keeps and drops (see modern_writers.cpp).
class DocumentCounts final : public DocumentEvents {
public:
    void text(std::string_view run) override {
        if (dropping()) return;
        Flow& flow = current();
        const std::uint64_t before = words;
        std::size_t i = 0;
        // 64 bytes at a time: a word starts at each byte that is no blank
        // after one that is (or after the end of the last word).
        for (; i + 64 <= run.size(); i += 64) {
            const std::uint64_t filled = ~blanks(run.data() + i);
            words += static_cast<std::uint64_t>(
                __builtin_popcountll(filled & ~((filled << 1) | (flow.in_word ? 1 : 0))));
            flow.in_word = (filled >> 63) != 0;
        }
        for (; i < run.size(); ++i) {
            const bool blank = run[i] == ' ';
            if (!blank && !flow.in_word) ++words;
            flow.in_word = !blank;
        }
        if (words != before) flow.has_word = true;
    }

    void tab() override {
        if (!dropping()) current().in_word = false;
    }

    void line_end(LineEnd end) override {
        if (note_ == Note::dropped) return;
        if (dot_ != Dot::none) {
            dot_ = Dot::none;
            return;
        }
        if (end != LineEnd::soft_in_word) current().in_word = false;
        if (end == LineEnd::hard && note_ == Note::none) end_paragraph();
    }

    void page_break() override {
        if (dropping() || note_ != Note::none) return;
        body_.in_word = false;
        end_paragraph();
    }

    void style(Style, bool) override {}

    void dot_line(DotLine kind, std::string_view) override {
        if (dropping()) return;
        dot_ = Dot::dropped;
        if (kind == DotLine::comment) ++comments;
    }

    void note_begin(NoteKind kind) override {
        if (note_ != Note::none) return;
        // A note in a dot-command line goes with the line.
        if (dot_ != Dot::none) {
            note_ = Note::dropped;
            return;
        }
        if (kind == NoteKind::footnote || kind == NoteKind::endnote) {
            ++notes;
            note_ = Note::numbered;
            note_flow_ = Flow{};
        } else {
            ++comments;
            note_ = Note::dropped;
        }
    }

    void note_end() override { note_ = Note::none; }

    // The end of the text ends its last paragraph.
    void finish() { end_paragraph(); }

    std::uint64_t words = 0;
    std::uint64_t paragraphs = 0;
    std::uint64_t notes = 0;
    std::uint64_t comments = 0;

private:
    struct Flow {
        bool in_word = false;
        bool has_word = false;  // the line holds a word
    };
    enum class Dot : std::uint8_t { none, dropped };
    enum class Note : std::uint8_t { none, numbered, dropped };

    bool dropping() const { return note_ == Note::dropped || dot_ != Dot::none; }
    Flow& current() { return note_ == Note::numbered ? note_flow_ : body_; }

    void end_paragraph() {
        if (body_.has_word) ++paragraphs;
        body_.has_word = false;
    }

    Flow body_;
    Flow note_flow_;
    Dot dot_ = Dot::none;
    Note note_ = Note::none;
};

// Shows the text check the bytes the reader reads, and counts them; when
// the reader starts over (it looked through a file for what it is), the
// count does too, and the check has seen the first bytes already.
class CheckedSource final : public ByteSource {
public:
    CheckedSource(ByteSource& source, TextCheck& check) : source_(source), check_(check) {}

    std::size_t read(std::uint8_t* into, std::size_t most) override {
        const std::size_t n = source_.read(into, most);
        if (!restarted_ && check_.wants_more()) check_.take({into, n});
        total += n;
        return n;
    }

    bool can_restart() const override { return source_.can_restart(); }
    void restart() override {
        source_.restart();
        restarted_ = true;
        total = 0;
    }

    std::uint64_t total = 0;

private:
    ByteSource& source_;
    TextCheck& check_;
    bool restarted_ = false;
};

FileFormat format_of(const ReadSummary& summary, const TextCheck& check) {
    if (check.starts_with_utf16_mark()) return FileFormat::text_utf16;
    if (summary.generation == Generation::wordstar_5_7) return FileFormat::wordstar_5_7;
    if (check.looks_binary()) return FileFormat::binary;
    if (summary.generation == Generation::wordstar_3_4) return FileFormat::wordstar_3_4;
    return summary.eight_bit_text ? FileFormat::text_8bit : FileFormat::text_utf8;
}

// The version byte as WordStar numbers its versions (0x55: "5.5"), if it
// is one of 5.0 to 7.9.
std::optional<std::string> version_of(std::optional<std::uint8_t> byte) {
    if (!byte) return {};
    const int major = *byte >> 4;
    const int minor = *byte & 15;
    if (major < 5 || major > 7 || minor > 9) return {};
    return std::to_string(major) + "." + std::to_string(minor);
}

// A file's line, or else the message of its failure.
struct FileReport {
    std::optional<std::string> line;
    std::string message;
};

FileReport report_on(const Job& job, bool lone_lf_ends_line, const CodePage& code_page) {
    const std::string name = display_name(job.input, false);
    if (job.problem) return {{}, *job.problem};
    const int fd = job.input == standard_stream
                       ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                       : ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {{}, name + ": " + host_failure_message(errno, true)};
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat st {};
    const bool looked = ::fstat(fd, &st) == 0;
    if (looked && S_ISDIR(st.st_mode))
        return {{}, name + ": " + host_failure_message(EISDIR, false)};
    // Standard input may stand anywhere in its file: what is left of it is
    // counted as it is read.
    std::optional<std::uint64_t> size;
    if (looked && S_ISREG(st.st_mode) && job.input != standard_stream) {
        size = static_cast<std::uint64_t>(st.st_size);
    }
    try {
        DescriptorSource source(fd);
        return {info_line(job.input, examine(source, size, lone_lf_ends_line, code_page)), {}};
    } catch (const HostFailure& failure) {
        return {{}, name + ": " + host_failure_message(failure.error_number, true)};
    } catch (const std::exception& e) {
        return {{}, name + ": " + e.what()};
    }
}

constexpr char hex_digits[] = "0123456789abcdef";

// Appends `bytes` as a JSON string (see json_string); false when a byte
// had to be read as code page 437.
bool append_json_string(std::string& out, std::string_view bytes) {
    const auto escaped = [&out](unsigned code) {
        out += "\\u00";
        out += hex_digits[code >> 4];
        out += hex_digits[code & 15];
    };
    const auto at = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    bool utf8 = true;
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char byte = at(i);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = printable_character(bytes.substr(i))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else if (byte < 128) {
            escaped(byte);  // C0 and DEL
            ++i;
        } else if (byte == 0xC2 && i + 1 < bytes.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
            escaped(at(i + 1));  // C1: U+0080 to U+009F
            i += 2;
        } else {
            append_utf8(out, cp437_to_unicode(byte));
            utf8 = false;
            ++i;
        }
    }
    out += '"';
    return utf8;
}

}  // namespace

std::string format_name(FileFormat format, int code_page) {
    switch (format) {
    case FileFormat::wordstar_3_4: return "wordstar-3-4";
    case FileFormat::wordstar_5_7: return "wordstar-5-7";
    case FileFormat::text_utf8: return "text-utf8";
    case FileFormat::text_8bit: return "text-cp" + std::to_string(code_page);
    case FileFormat::text_utf16: return "text-utf16";
    case FileFormat::binary: break;
    }
    return "binary";
}

FileInfo examine(ByteSource& source, std::optional<std::uint64_t> size, bool lone_lf_ends_line,
                 const CodePage& code_page) {
    TextCheck check;
    CheckedSource checked(source, check);
    DocumentCounts tally;
    // The reader need not stop at soft line ends and toggles, which count
    // for nothing here.
    const ReadSummary summary = read_document(checked, tally, {false, false}, code_page.upper_half);
    tally.finish();
    if (!size) {
        // What follows the end of the text is part of the file all the same.
        std::uint8_t rest[4096];
        while (checked.read(rest, sizeof rest) > 0) {
        }
    }

    FileInfo info;
    info.format = format_of(summary, check);
    info.code_page = code_page.number;
    info.version = version_of(summary.version);
    info.bytes = size.value_or(checked.total);
    info.words = tally.words;
    info.paragraphs = tally.paragraphs;
    info.notes = tally.notes;
    info.comments = tally.comments;
    info.damaged_blocks = summary.damaged_blocks;
    const bool text = info.format == FileFormat::text_utf8 || info.format == FileFormat::text_8bit;
    for (auto& finding : check.findings(text, lone_lf_ends_line)) {
        // The zeros of a WordStar 5-7 header and blocks make no binary file.
        if (info.format == FileFormat::wordstar_5_7 && finding.starts_with("looks like binary")) {
            continue;
        }
        info.warnings.push_back(std::move(finding));
    }
    if (summary.damaged_at) info.warnings.push_back(damaged_block_warning(*summary.damaged_at));
    return info;
}

std::string json_string(std::string_view bytes) {
    std::string out;
    append_json_string(out, bytes);
    return out;
}

std::string info_line(std::string_view file, const FileInfo& info) {
    std::string line = "{\"file\":";
    const bool utf8 = append_json_string(line, file);
    if (!utf8) {
        line += ",\"file_bytes\":\"";
        for (const char c : file) {
            const auto byte = static_cast<unsigned char>(c);
            line += hex_digits[byte >> 4];
            line += hex_digits[byte & 15];
        }
        line += '"';
    }
    line += ",\"format\":\"";
    line += format_name(info.format, info.code_page);
    line += '"';
    if (info.version) line += ",\"version\":" + json_string(*info.version);
    const auto number = [&line](std::string_view name, std::uint64_t value) {
        line += ",\"";
        line += name;
        line += "\":";
        line += std::to_string(value);
    };
    number("bytes", info.bytes);
    number("words", info.words);
    number("paragraphs", info.paragraphs);
    number("notes", info.notes);
    number("comments", info.comments);
    number("damaged_blocks", info.damaged_blocks);
    line += ",\"warnings\":[";
    for (std::size_t i = 0; i < info.warnings.size(); ++i) {
        if (i > 0) line += ',';
        line += json_string(info.warnings[i]);
    }
    line += "]}\n";
    return line;
}

std::size_t report_on_files(const std::vector<Job>& jobs, const InfoSettings& settings,
                            const InfoOutput& output) {
    std::atomic<bool> stopped{false};
    std::size_t failures = 0;
    InOrder<FileReport> in_order(jobs.size(), [&](FileReport& report) {
        if (stopped.load(std::memory_order_relaxed)) return;
        if (report.line) {
            if (!output.line(*report.line)) stopped.store(true, std::memory_order_relaxed);
        } else {
            ++failures;
            output.failure(report.message);
        }
    });
    struct NoState {};
    spread_jobs<NoState>(jobs.size(), settings.workers, [&](std::size_t i, NoState&) {
        // Once the lines cannot go out, the files left are not read.
        in_order.finish(i,
                        stopped.load(std::memory_order_relaxed)
                            ? FileReport{}
                            : report_on(jobs[i], settings.lone_lf_ends_line, settings.code_page));
    });
    return failures;
}

}  // namespace korvane::batch
