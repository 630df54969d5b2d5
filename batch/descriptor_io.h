// The batch tool's input and output, for every target: the input read
// straight from its descriptor in large blocks, counted for the progress
// bar, and the output written to its descriptor as it comes. The modern
// targets' reader and writers take these as they are; the two record
// conversions see them through an input cursor and a text sink that close
// the output as a record file is closed (runtime/end_of_text.h).
//
// A failure of the host is thrown as HostFailure (batch/descriptor_source.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "batch/descriptor_source.h"
#include "convert/conversion_io.h"
#include "convert/document/modern_writers.h"
#include "platform/host/background_transfer.h"

namespace korvane::batch {

// Writes the writer's blocks as they come, without copying them: each one
// straight to the descriptor, or, with `background`, on a thread of its
// own while the writer fills another (the block written before comes back
// to it empty). What comes in smaller pieces (the notes, a zip package)
// is gathered into blocks of `block` bytes first.
class DescriptorSink final : public ByteSink {
public:
    DescriptorSink(int fd, bool background, std::size_t block)
        : fd_(fd), background_(background), block_(block) {}

    void write(std::string_view bytes) override;
    void take(ByteBlock& bytes) override;
    // Writes what is left; a failure of any block is thrown here at the
    // latest.
    void finish();

private:
    // Writes `bytes` and leaves the block empty.
    void hand_on(ByteBlock& bytes);
    void settle();

    int fd_;
    bool background_;
    std::size_t block_;
    ByteBlock gathered_;  // the pieces written since the last block
    ByteBlock taken_;     // a block taken whole, while it is written
    BackgroundTransfer transfer_;
};

// The memory of a SourceInput, kept from one conversion to the next.
struct CursorBlocks {
    std::vector<std::uint8_t> blocks[2];
};

// A ByteSource shown to a record conversion in its blocks, one read ahead
// (on the source's own thread where it reads in the background), each
// block in pieces of at most `piece` bytes: the WordStar-to-Ventura filter
// takes its vector steps only while its line memory has room for all the
// bytes shown. The bytes 26 behind a piece stand in the block for the bytes
// that follow it, which come back before the next piece is shown. At the
// end of the source, bytes 0 complete its last record, as a record read
// completes a short last record.
class SourceInput final : public InputCursor {
public:
    SourceInput(ByteSource& source, std::size_t block, CursorBlocks& memory);
    ~SourceInput() override;
    SourceInput(const SourceInput&) = delete;
    SourceInput& operator=(const SourceInput&) = delete;

    static constexpr std::size_t piece = std::size_t{8} << 10;

private:
    bool show_more() override;
    // The bytes that came into blocks_[index] are the block in hand.
    void hold_block(std::size_t index, std::size_t count);
    // The next piece of the block in hand, shown with the bytes 26 behind it.
    bool show_piece();

    ByteSource& source_;
    std::size_t block_;
    std::uint8_t* held_ = nullptr;  // the next byte of the block in hand not yet shown
    std::uint8_t* held_end_ = nullptr;
    // The bytes behind the piece shown, while bytes 26 stand in their place.
    std::uint8_t behind_[readable_behind] = {};
    std::uint8_t* behind_at_ = nullptr;
    std::vector<std::uint8_t>* blocks_;
    std::size_t reading_ = 0;  // the block that the read under way goes into
    bool read_pending_ = false;
    bool ended_ = false;
    std::uint64_t total_ = 0;
};

// A record conversion's output gathered into blocks for a ByteSink; done()
// writes the ending that closes a record file (runtime/end_of_text.h).
class BlockText final : public TextSink {
public:
    BlockText(ByteSink& sink, ByteBlock& block, std::size_t block_size)
        : sink_(sink), block_(block), block_size_(block_size) {
        block_.clear();
        block_.reserve(block_size_ + room_behind);
    }

    void write(std::string_view text) override {
        block_.append(text);
        written_ += text.size();
        if (block_.size() >= block_size_) hand_on();
    }
    void write_line(std::string_view text) override;
    void done();

private:
    // Room past the block's size for the text that fills it, so that the
    // block does not grow in the usual write.
    static constexpr std::size_t room_behind = std::size_t{4} << 10;
    // The block goes to the sink, which may give back another's memory.
    void hand_on() {
        sink_.take(block_);
        block_.reserve(block_size_ + room_behind);
    }

    ByteSink& sink_;
    ByteBlock& block_;
    std::size_t block_size_;
    std::uint64_t written_ = 0;
};

}  // namespace korvane::batch
