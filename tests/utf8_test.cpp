// The one UTF-8 decoder of the program (platform/utf8.h): the check of a
// whole character that the reader's hot loop uses and the decoder that the
// markup writers and the host disk's names use say the same of every
// sequence.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvane {
namespace {

TEST(Utf8Decoder, TheCharacterCheckAndTheDecoderAgreeOnEverySequence) {
    // Every lead byte above 127 and every second byte, with the bytes
    // after them at the edges of the continuation range.
    const std::uint8_t tails[] = {0x7F, 0x80, 0xBF, 0xC0};
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int second = 0; second < 0x100; ++second) {
            for (const std::uint8_t tail : tails) {
                const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(lead),
                                               static_cast<std::uint8_t>(second), tail, tail};
                const std::string text(reinterpret_cast<const char*>(bytes), 4);
                const Utf8Step step = decode_utf8(text, 0);
                const int n = utf8_length(bytes[0]);
                SCOPED_TRACE(std::to_string(lead) + " " + std::to_string(second) + " " +
                             std::to_string(tail));
                EXPECT_EQ(n != 0 && utf8_character(bytes, n), step.valid);
                if (step.valid) {
                    EXPECT_EQ(step.length, static_cast<std::size_t>(n));
                }
                EXPECT_EQ(step.valid && utf8_c1_control(bytes, n),
                          step.valid && step.character >= 0x80 && step.character <= 0x9F);
            }
        }
    }
}

}  // namespace
}  // namespace korvane
