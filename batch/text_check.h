// A look at the first bytes of an input for what the conversion will not
// expect, told as warnings (the file is converted as it is all the same):
// byte-order marks, which no DOS text or WordStar document has; bytes 0 in
// numbers that only binary data has; and, for a DOS text, lines that end in
// a line feed alone, which the conversion does not take for line ends.
//
// The look covers the first `sample_size` bytes of the text (up to its
// end-of-text byte 26, as the conversions read it). Bytes 0 at the very end
// of what it saw are not counted: they are the filler of a last record.
//
// An input read as a document (the modern targets) is looked at as the
// document reader reads it: its WordStar 5-7 blocks (whose bytes 0 and 26
// are no text) are left out, and a byte-order mark is no finding, since
// the reader drops it or decodes the UTF-16 behind it. An input read as
// records (the two old conversions) that starts with a UTF-16 mark is told
// of that alone: its bytes 0 and line feeds follow from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::batch {

class TextCheck {
public:
    static constexpr std::size_t sample_size = 8192;

    enum class Reading : std::uint8_t { records, document };
    explicit TextCheck(Reading reading = Reading::records) : reading_(reading) {}

    // The input's bytes in order from its start; what comes after the
    // sample is not looked at.
    void take(std::span<const std::uint8_t> bytes);
    bool wants_more() const {
        return reading_ == Reading::document ? sample_.size() < sample_size
                                             : !ended_ && seen_ < sample_size;
    }

    // What to tell about the input, each a sentence of its own ("starts
    // with a UTF-8 byte-order mark ..."). `dos_text`: the conversion reads
    // DOS text; `lone_lf_ends_line`: it takes a lone line feed for a line end.
    std::vector<std::string> findings(bool dos_text, bool lone_lf_ends_line) const;

    // Two of the findings, for a report on what the input is.
    bool starts_with_utf16_mark() const;
    bool looks_binary() const;

private:
    std::vector<std::string> document_findings() const;
    std::string binary_finding() const;  // "" when the bytes look like text

    Reading reading_;
    std::vector<std::uint8_t> sample_;  // a document's first bytes, as they came
    std::uint8_t first_[3] = {};
    std::size_t seen_ = 0;      // bytes of the text looked at
    bool ended_ = false;        // the end-of-text byte came
    std::size_t zeros_ = 0;     // bytes 0 before the last run of them
    std::size_t zero_run_ = 0;  // bytes 0 at the end of what was seen
    std::size_t lone_lf_ = 0;   // line feeds without a carriage return before them
    std::size_t cr_lf_ = 0;     // carriage return, line feed
    bool after_cr_ = false;
};

}  // namespace korvane::batch
