#include "batch/unix_text.h"

namespace korvane::batch {
namespace {

constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t line_feed = 10;

}  // namespace

// Half of `most` raw bytes at most, so that the text they stand for fits.
std::size_t UnixTextSource::read(std::uint8_t* into, std::size_t most) {
    if (most < 2) return raw_.read(into, most);
    bytes_.resize(most / 2);
    const std::size_t got = raw_.read(bytes_.data(), bytes_.size());
    std::size_t size = 0;
    for (std::size_t i = 0; i < got; ++i) {
        const std::uint8_t byte = bytes_[i];
        if (byte == line_feed && !after_cr_) into[size++] = carriage_return;
        into[size++] = byte;
        after_cr_ = byte == carriage_return;
    }
    return size;
}

}  // namespace korvane::batch
