// A Unix text read as the DOS text it stands for (--lf): a line feed with
// no carriage return before it comes with one, so that it ends a line as
// CR LF does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/document/wordstar_reader.h"

namespace korvane::batch {

class UnixTextSource final : public ByteSource {
public:
    // Reads the Unix text from `raw`.
    explicit UnixTextSource(ByteSource& raw) : raw_(raw) {}

    std::size_t read(std::uint8_t* into, std::size_t most) override;

private:
    ByteSource& raw_;
    std::vector<std::uint8_t> bytes_;  // the raw bytes of one read
    bool after_cr_ = false;
};

}  // namespace korvane::batch
