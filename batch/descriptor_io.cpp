#include "batch/descriptor_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "batch/text_check.h"
#include "runtime/end_of_text.h"

namespace korvane::batch {

void DescriptorSink::write(std::string_view bytes) {
    gathered_.append(bytes);
    if (gathered_.size() >= block_) hand_on(gathered_);
}

void DescriptorSink::take(ByteBlock& bytes) {
    if (!gathered_.empty()) hand_on(gathered_);
    hand_on(bytes);
}

void DescriptorSink::finish() {
    if (!gathered_.empty()) hand_on(gathered_);
    settle();
}

void DescriptorSink::hand_on(ByteBlock& bytes) {
    if (!background_) {
        int error = 0;
        write_fully(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
        bytes.clear();
        if (error != 0) throw HostFailure{Side::output, error};
        return;
    }
    settle();
    taken_.swap(bytes);
    bytes.clear();
    transfer_.start(BackgroundTransfer::Kind::write, fd_,
                    reinterpret_cast<std::uint8_t*>(taken_.data()), taken_.size());
}

void DescriptorSink::settle() {
    if (!transfer_.busy()) return;
    const BackgroundTransfer::Outcome outcome = transfer_.wait();
    if (outcome.error != 0) throw HostFailure{Side::output, outcome.error};
}

SourceInput::SourceInput(ByteSource& source, std::size_t block, CursorBlocks& memory)
    : source_(source), block_(block), blocks_(memory.blocks) {
    for (std::size_t i = 0; i < 2; ++i) {
        if (blocks_[i].size() < block_ + readable_behind)
            blocks_[i].resize(block_ + readable_behind);
    }
}

// A read under way writes into a block of this cursor's: it must be over
// before the block goes.
SourceInput::~SourceInput() {
    if (!read_pending_) return;
    try {
        source_.finish_read();
    } catch (...) {
        // The conversion has failed already; its own error is the one to tell.
    }
}

bool SourceInput::show_more() {
    show(nullptr, nullptr);
    if (behind_at_ != nullptr) {
        std::memcpy(behind_at_, behind_, readable_behind);
        behind_at_ = nullptr;
    }
    if (held_ != held_end_) return show_piece();
    if (ended_) return true;
    if (!read_pending_) source_.start_read(blocks_[reading_].data(), block_);
    read_pending_ = false;
    const std::size_t count = source_.finish_read();
    const std::size_t index = reading_;
    if (count == 0) {
        ended_ = true;
        const std::size_t filler = last_record_filler(total_);
        if (filler == 0) return true;
        std::memset(blocks_[index].data(), 0, filler);
        hold_block(index, filler);
        return show_piece();
    }
    total_ += count;
    hold_block(index, count);
    // The next block comes in while this one is converted.
    reading_ = 1 - index;
    source_.start_read(blocks_[reading_].data(), block_);
    read_pending_ = true;
    return show_piece();
}

void SourceInput::hold_block(std::size_t index, std::size_t count) {
    held_ = blocks_[index].data();
    held_end_ = held_ + count;
    std::memset(held_end_, end_of_text, readable_behind);
}

bool SourceInput::show_piece() {
    std::uint8_t* const begin = held_;
    held_ = begin + std::min<std::size_t>(piece, static_cast<std::size_t>(held_end_ - begin));
    if (held_ != held_end_) {
        behind_at_ = held_;
        std::memcpy(behind_, held_, readable_behind);
        std::memset(held_, end_of_text, readable_behind);
    }
    show(begin, held_);
    return begin[0] == end_of_text;
}

void BlockText::write_line(std::string_view text) {
    static constexpr char line_end[] = {13, 10};
    block_.append(text);
    block_.append(std::string_view(line_end, 2));
    written_ += text.size() + 2;
    if (block_.size() >= block_size_) hand_on();
}

void BlockText::done() {
    std::uint8_t ending[record_size];
    const std::size_t count = text_file_ending(written_, ending);
    block_.append(std::string_view(reinterpret_cast<const char*>(ending), count));
    sink_.take(block_);
}

}  // namespace korvane::batch
