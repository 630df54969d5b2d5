// The two ways the record conversions run, which must write the same
// bytes: the interactive program's, over its file slots, and the batch
// tool's, over its descriptors (in memory, in pieces and blocks of many
// sizes, and through convert_file on real files), output closing included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/convert_file.h"
#include "batch/plan.h"
#include "tests/support/batch_records.h"
#include "tests/support/conversion_rig.h"
#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

// Bytes of every kind that the two conversions treat apart, over many
// blocks.
std::string random_text(std::size_t size, unsigned seed) {
    static const std::string alphabet =
        "abcdefghij   ." + bytes({9,   13,  10, 13,  10, 2,   19,  24, 25, 14,  31,
                                  141, 138, 34, 162, 0,  160, 137, 80, 65, 112, 97});
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) text += alphabet[random() % alphabet.size()];
    return text;
}

struct Case {
    const char* what;
    std::string input;
};

std::vector<Case> cases() {
    return {
        {"empty", ""},
        {"no 26, short", "One\r\ntwo\r\n\r\n  Three"},
        {"one whole record, no 26", std::string(126, 'x') + "\r\n"},
        {"a record less one byte", std::string(125, 'y') + "\r\n"},
        {"two whole records written", std::string(254, 'z') + "\r\n"},
        {"26 inside", "abc\r\n.pa\r\ndef" + bytes({26}) + "never read"},
        {"26 first", bytes({26}) + "x"},
        {"many blocks", random_text(70000, 1)},
        {"many blocks, 26 late", random_text(50000, 2) + bytes({26}) + random_text(900, 3)},
    };
}

enum class Conversion { dos_to_wordstar, wordstar_to_ventura };

std::string interactively(const std::string& input, Conversion conversion) {
    ConversionRig rig(input);
    EnhancementTable toggles = load_enhancements();
    const LineWritten none;
    if (conversion == Conversion::dos_to_wordstar) {
        dos_to_wordstar(*rig.input, rig.sink, rig.constants, none);
    } else {
        wordstar_to_ventura(*rig.input, rig.sink, rig.constants, rig.dot_commands, toggles, none);
    }
    return rig.whole_file();
}

std::string in_memory(const std::string& input, Conversion conversion, std::size_t piece,
                      std::size_t block) {
    const ConstantStrings constants = build_constant_strings();
    const DotCommandTable dot_commands = load_dot_commands();
    EnhancementTable toggles = load_enhancements();
    const LineWritten none;
    return through_batch(input, piece, block, [&](InputCursor& in, TextSink& out) {
        if (conversion == Conversion::dos_to_wordstar) {
            dos_to_wordstar(in, out, constants, none);
        } else {
            wordstar_to_ventura(in, out, constants, dot_commands, toggles, none);
        }
    });
}

TEST(RecordPaths, BothProgramsWriteTheSameFiles) {
    for (const Conversion conversion :
         {Conversion::dos_to_wordstar, Conversion::wordstar_to_ventura}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(
                ::testing::Message()
                << c.what
                << (conversion == Conversion::dos_to_wordstar ? ", to WordStar" : ", to Ventura"));
            const std::string expected = interactively(c.input, conversion);
            ASSERT_EQ(expected.size() % record_size, 0u);
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{128},
                                            std::size_t{5000}, std::size_t{1} << 20}) {
                for (const std::size_t block : {std::size_t{4096}, std::size_t{64} << 10}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "pieces of " << piece << ", blocks of " << block);
                    EXPECT_EQ(in_memory(c.input, conversion, piece, block), expected);
                }
            }
        }
    }
}

// convert_file on real files, --lf included: a Unix text converts as the
// DOS text it stands for.
TEST(RecordPaths, TheBatchToolWritesWhatTheInteractiveProgramWrites) {
    TempDir dir;
    const batch::Tables tables = batch::load_tables();
    const batch::Job job{dir.file("in"), dir.file("out")};
    for (const auto& [target, conversion] :
         {std::pair{batch::Target::wordstar, Conversion::dos_to_wordstar},
          std::pair{batch::Target::ventura, Conversion::wordstar_to_ventura}}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(::testing::Message() << c.what << ", target " << static_cast<int>(target));
            dir.write("in", c.input);
            EnhancementTable toggles = tables.enhancements;
            const batch::Outcome outcome =
                batch::convert_file(job, batch::survey_jobs({job})[0], target, tables, toggles, {});
            ASSERT_TRUE(outcome.converted) << outcome.message;
            EXPECT_EQ(dir.read("out"), interactively(c.input, conversion));
        }
    }
    batch::Context unix_text;
    unix_text.lone_lf_ends_line = true;
    dir.write("in", "one\ntwo\r\n\nthree\r\rfour");
    EnhancementTable toggles = tables.enhancements;
    const batch::Outcome outcome = batch::convert_file(
        job, batch::survey_jobs({job})[0], batch::Target::wordstar, tables, toggles, unix_text);
    ASSERT_TRUE(outcome.converted) << outcome.message;
    EXPECT_EQ(dir.read("out"),
              interactively("one\r\ntwo\r\n\r\nthree\r\rfour", Conversion::dos_to_wordstar));
}

}  // namespace
}  // namespace korvane
