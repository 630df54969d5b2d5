#include "batch/text_check.h"

#include <algorithm>

#include "convert/document/wordstar_reader.h"

namespace korvane::batch {
namespace {

constexpr std::uint8_t end_of_text = 26;
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t line_feed = 10;

// One byte in eight being 0 is far beyond any text; UTF-16 text has one in
// two, a program or an image usually more.
constexpr std::size_t binary_share = 8;

}  // namespace

void TextCheck::take(std::span<const std::uint8_t> bytes) {
    if (reading_ == Reading::document) {
        const std::size_t n = std::min(bytes.size(), sample_size - sample_.size());
        sample_.insert(sample_.end(), bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return;
    }
    for (const std::uint8_t byte : bytes) {
        if (!wants_more()) return;
        if (byte == end_of_text) {
            ended_ = true;
            return;
        }
        if (seen_ < std::size(first_)) first_[seen_] = byte;
        ++seen_;
        if (byte == 0) {
            ++zero_run_;
        } else {
            zeros_ += zero_run_;
            zero_run_ = 0;
        }
        if (byte == line_feed) ++(after_cr_ ? cr_lf_ : lone_lf_);
        after_cr_ = byte == carriage_return;
    }
}

bool TextCheck::starts_with_utf16_mark() const {
    return seen_ >= 2 &&
           ((first_[0] == 0xFF && first_[1] == 0xFE) || (first_[0] == 0xFE && first_[1] == 0xFF));
}

bool TextCheck::looks_binary() const {
    return zeros_ > 0 && zeros_ * binary_share >= seen_ - zero_run_;
}

std::string TextCheck::binary_finding() const {
    if (!looks_binary()) return "";
    return "looks like binary data, not text (" + std::to_string(zeros_) + " of its first " +
           std::to_string(seen_ - zero_run_) + " bytes are 0)";
}

// The sample without its WordStar 5-7 blocks, looked at as text.
std::vector<std::string> TextCheck::document_findings() const {
    TextCheck text;
    const std::span<const std::uint8_t> sample(sample_);
    for (std::size_t i = 0; i < sample.size() && text.wants_more();) {
        const std::size_t block = wordstar_block_length(sample.subspan(i));
        if (block != 0) {
            i += block;
            continue;
        }
        text.take(sample.subspan(i, 1));
        ++i;
    }
    if (text.starts_with_utf16_mark()) return {};
    std::vector<std::string> found;
    if (std::string binary = text.binary_finding(); !binary.empty()) found.push_back(binary);
    return found;
}

std::vector<std::string> TextCheck::findings(bool dos_text, bool lone_lf_ends_line) const {
    if (reading_ == Reading::document) return document_findings();
    std::vector<std::string> found;
    if (seen_ >= 3 && first_[0] == 0xEF && first_[1] == 0xBB && first_[2] == 0xBF) {
        found.emplace_back(
            "starts with a UTF-8 byte-order mark, which is converted as three bytes of text");
    } else if (starts_with_utf16_mark()) {
        found.emplace_back("starts with a UTF-16 byte-order mark: it is not 8-bit text");
        return found;
    }
    if (std::string binary = binary_finding(); !binary.empty()) found.push_back(binary);
    if (dos_text && !lone_lf_ends_line && lone_lf_ > cr_lf_) {
        found.emplace_back(
            "its lines end in a line feed alone (Unix text), which does not end a line here: "
            "--lf reads it as a line end");
    }
    return found;
}

}  // namespace korvane::batch
