// A Unix text read as the DOS text it stands for (--lf): a line feed with
// no carriage return before it comes with one, so that it ends a line as
// CR LF does. The records are those of that DOS text, 128 bytes each, the
// last one short, read in order as the file slots read a text.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/disk.h"

namespace korvane::batch {

class TextCheck;

class UnixTextInput {
public:
    // Takes `fd`. `check`, if not null, is given the file's own bytes as
    // they are read.
    UnixTextInput(int fd, TextCheck* check);
    ~UnixTextInput();
    UnixTextInput(const UnixTextInput&) = delete;
    UnixTextInput& operator=(const UnixTextInput&) = delete;

    // Record n of the DOS text: records are read in order (n after n - 1,
    // or n again); any other record is a fault. Host failures throw
    // DiskFault.
    Disk::ReadResult read_record(std::uint32_t n, std::span<std::uint8_t, record_size> buffer);
    FileIdentity identity() const;
    void close();

private:
    void fill();

    int fd_;
    TextCheck* check_;
    std::vector<std::uint8_t> raw_;
    std::vector<std::uint8_t> text_;  // the DOS text from record next_ on
    std::size_t start_ = 0;           // where record next_ begins in text_
    std::uint32_t next_ = 0;          // the record that start_ stands at
    bool at_end_ = false;
    bool after_cr_ = false;
    std::uint8_t last_[record_size] = {};  // record next_ - 1, for a second read of it
    Disk::ReadResult last_result_ = Disk::ReadResult::none;
    bool has_last_ = false;
};

}  // namespace korvane::batch
