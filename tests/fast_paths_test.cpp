// The conversions' fast ways against their plain ones: one-byte writes of a
// byte against those of a one-byte text, and the WordStar-to-Ventura filter, in each kind of vector
// steps and in its table steps, against the plain filter. Each pair must leave the same bytes, the
// same record writes and the same failures.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "convert/ventura/line_finishing.h"
#include "convert/ventura/ventura_lanes.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"
#include "tests/support/conversion_rig.h"

namespace korvane {
namespace {

// ------------------------------------------------------------ byte writes

// A byte written as a byte, or as a one-byte text.
enum class Way { byte_texts, bytes };

struct Writes {
    std::string file;
    std::vector<int> errors;  // of each write, 0 when it went through
    int record_writes = 0;
    friend bool operator==(const Writes&, const Writes&) = default;
};

// The texts in turn, byte after byte as far as a text's first failure, the
// k-th record write failing (none when 0), on a disk of `capacity` bytes
// (none: no limit).
Writes write_all(const std::vector<std::string>& texts, Way way, int failing,
                 std::optional<std::size_t> capacity = std::nullopt) {
    FakeDisk disk;
    if (capacity) disk.set_capacity(*capacity);
    FakePrinterPort printers;
    FileSlots slots(disk, printers, nullptr);
    slots.open_output(2, "OUT.TXT");
    if (failing > 0) disk.fail(FakeDisk::Call::write_record, failing, error::disk_media_error);
    Writes w;
    for (const std::string& text : texts) {
        try {
            for (const char byte : text) {
                way == Way::bytes ? slots.write_text(2, byte)
                                  : slots.write_text(2, std::string_view(&byte, 1));
            }
            w.errors.push_back(0);
        } catch (const Error& e) {
            w.errors.push_back(e.number());
        }
    }
    try {
        slots.close_all();
    } catch (const Error& e) {
        w.errors.push_back(e.number());
    }
    w.file = disk.bytes("OUT.TXT").value_or("");
    w.record_writes = disk.calls(FakeDisk::Call::write_record);
    return w;
}

TEST(FastWrites, GiveWhatThePlainWritesGive) {
    std::mt19937 random(1999);
    for (int round = 0; round < 60; ++round) {
        // Lengths around a record, and some past it.
        std::vector<std::string> texts;
        const int count = std::uniform_int_distribution<int>(1, 12)(random);
        for (int i = 0; i < count; ++i) {
            const std::size_t length = random() % 4 == 0 ? random() % 300 : random() % 130;
            texts.push_back(std::string(length, static_cast<char>('a' + i)));
        }
        for (int failing = 0; failing <= 6; ++failing) {
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " by bytes, failing write " << failing);
            EXPECT_EQ(write_all(texts, Way::bytes, failing),
                      write_all(texts, Way::byte_texts, failing));
        }
    }
}

// A full disk, met anywhere, leaves what it leaves the plain writes.
TEST(FastWrites, AFullDiskLeavesWhatItLeavesThePlainWrites) {
    std::mt19937 random(2112);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> texts;
        const int count = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < count; ++i) {
            const std::size_t length = random() % 4 == 0 ? random() % 300 : random() % 130;
            texts.push_back(std::string(length, static_cast<char>('a' + i % 26)));
        }
        const std::size_t capacity = random() % 3000;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", capacity " << capacity);
        EXPECT_EQ(write_all(texts, Way::bytes, 0, capacity),
                  write_all(texts, Way::byte_texts, 0, capacity));
    }
}

// ------------------------------------------------------------ vector steps

// Documents of every kind of byte, over many records: the conversion takes
// most of them in vectors where the line's memory has ample room, and every
// one by the table where it has almost none.
std::string random_document(std::mt19937& random) {
    static const std::string common = "abcdefghij klmnop" + bytes({32, 32, 225, 226, 160, 160});
    static const std::string rare =
        bytes({13,  141, 10, 34,  162, 2,  130, 19,  147, 24,  25, 153, 31,
               159, 0,   9,  137, 138, 14, 127, 128, 161, 255, 46, 80,  65});
    std::string input;
    const std::size_t length = random() % 1500;
    for (std::size_t i = 0; i < length; ++i) {
        if (random() % 6 == 0) {
            input += rare[random() % rare.size()];
        } else {
            input += common[random() % common.size()];
        }
        if (random() % 40 == 0) input += bytes({13, 10});
        if (random() % 60 == 0) input += bytes({13}) + std::string(random() % 40, char(9));
        if (random() % 200 == 0) input += ".PA";
        if (random() % 300 == 0) input += std::string(random() % 100, ' ');
        // Toggles close together: many tags from one block.
        if (random() % 150 == 0) input += std::string(random() % 130, random() % 2 ? 2 : 34);
    }
    if (random() % 3 == 0) input += bytes({26}) + "after the end";
    return input;
}

// Every kind of vector steps the processor has, and the table steps alone,
// against the plain filter.
TEST(VenturaVectorSteps, GiveWhatThePlainFilterGives) {
    struct Filter {
        VectorSteps steps;
        std::size_t line_memory;
        std::size_t piece = 0;  // the input slot's records
    };
    // Line memories of a few bytes, of about what a block's tags may take
    // (where the lanes give way to the table), and of the program's size.
    std::vector<Filter> ways{{VectorSteps::widest, 8},
                             {VectorSteps::widest, 1100},
                             {VectorSteps::widest, ventura_line_memory},
                             {VectorSteps::widest, 8, 5},
                             {VectorSteps::widest, ventura_line_memory, 3 * record_size},
                             {VectorSteps::widest, ventura_line_memory, 100000}};
    for (const VectorSteps steps : vector_steps_here()) {
        ways.push_back({steps, ventura_line_memory});
        ways.push_back({steps, ventura_line_memory, 7 * record_size + 1});
    }
    std::mt19937 random(2024);
    for (int round = 0; round < 400; ++round) {
        const std::string input = random_document(random);
        EnhancementTable plainly = load_enhancements();
        ConversionRig plain(input);
        const std::string expected =
            plain.wordstar_to_ventura(plainly, ventura_line_memory, VectorSteps::none);
        for (const Filter& way : ways) {
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << ", " << vector_steps_name(way.steps)
                         << ", line memory " << way.line_memory << ", input in pieces of "
                         << way.piece);
            EnhancementTable fast_toggles = load_enhancements();
            ConversionRig fast(input, way.piece);
            ASSERT_EQ(fast.wordstar_to_ventura(fast_toggles, way.line_memory, way.steps), expected);
            EXPECT_EQ(fast.lines_reported, plain.lines_reported);
            for (std::size_t row = 0; row < plainly.rows.size(); ++row) {
                EXPECT_EQ(fast_toggles.rows[row].toggle_state, plainly.rows[row].toggle_state);
            }
        }
    }
}

// The soft-hyphen rules on a whole line, in the lanes that have a way of
// their own, against the rules one byte after another: lines across the
// lanes' 64 places, soft hyphens anywhere (the last two places too), the
// bytes behind the line scratch space as the line's memory allows.
TEST(VenturaVectorSteps, FinishSoftHyphensAsThePlainRulesDo) {
#if defined(__SSE2__)
    if (!ventura::has_avx512()) GTEST_SKIP() << "no AVX-512 lanes on this processor";
    std::mt19937 random(31);
    const char hyphen = 31;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = 1 + random() % 300;
        std::string line(size, 'x');
        for (char& byte : line)
            byte = random() % 3 == 0 ? hyphen : static_cast<char>('a' + random() % 26);
        if (random() % 2 == 0) line[size - 1] = hyphen;
        if (size >= 2 && random() % 2 == 0) line[size - 2] = hyphen;
        const std::size_t front = line.find(hyphen);
        if (front == std::string::npos) continue;
        std::string plain = line;
        plain.resize(finish_whole_line_soft_hyphens(plain.data(), size, front, hyphen));
        std::string fast = line + std::string(LineBuffer::store_room, '#');
        fast.resize(ventura::Avx512Lanes::finish_soft_hyphens(fast.data(), size, front, hyphen));
        ASSERT_EQ(fast, plain) << "round " << round << ", " << size << " bytes";
    }
#else
    GTEST_SKIP() << "no vector lanes on this processor";
#endif
}

}  // namespace
}  // namespace korvane
