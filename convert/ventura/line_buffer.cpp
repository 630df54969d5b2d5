// The WordStar-to-Ventura line buffer; see line_buffer.h for the three ways
// a line is held.
#include "convert/ventura/line_buffer.h"

#include <algorithm>
#include <cstring>

#include "convert/ventura/line_finishing.h"
#include "runtime/error.h"

namespace korvane {

namespace {

// A line whose fate is still open is written ahead as if it were the last
// line, which is what a line without a line end turns out to be.
constexpr Statement writing_ahead = Statement::ws_write_last;
// Keeping a byte of a long line raw belongs to taking that byte in.
constexpr Statement spilling = Statement::ws_byte_read;

constexpr std::size_t play_buffer_size = std::size_t{64} << 10;
constexpr std::size_t device_piece_size = std::size_t{64} << 10;
// The line buffer keeps at least a head of three bytes and a tail of two.
constexpr std::size_t smallest_limit = 8;

}  // namespace

LineBuffer::LineBuffer(TextSink& output, const DotCommandTable& dot_commands, char soft_hyphen,
                       std::size_t memory_limit)
    : output_(output),
      dot_commands_(dot_commands),
      soft_hyphen_(soft_hyphen),
      limit_(std::max(memory_limit, smallest_limit)),
      data_(new char[limit_ + store_room]) {}

LineBuffer::~LineBuffer() = default;

// Only a line that went past the memory limit leaves anything else behind.
void LineBuffer::reset_long_line() {
    mode_ = Mode::whole;
    front_written_ = false;
    spilled_ = 0;
    head_.clear();
    head_judged_ = false;
    left_out_ = false;
    device_pending_.clear();
}

// The buffer is full: the line goes on past what is held in memory.
void LineBuffer::make_room() {
    if (mode_ == Mode::kept_in_file) {
        spill(data_.get(), size_);
        return;
    }
    // A soft hyphen with two bytes after it is where the two forms part.
    const char* parting =
        static_cast<const char*>(std::memchr(data_.get(), soft_hyphen_, size_ - 2));
    if (mode_ == Mode::whole) {
        device_output_ = output_.device_column().has_value();
        if (parting == nullptr &&
            !is_ventura_dot_command(std::string_view(data_.get(), size_), dot_commands_)) {
            mode_ = Mode::written_ahead;
            front_written_ = true;
            write_ahead(size_ - 2);
        } else {
            mode_ = Mode::kept_in_file;
            spill(data_.get(), size_);
        }
        return;
    }
    if (parting == nullptr) {
        write_ahead(size_ - 2);
        return;
    }
    const auto common = static_cast<std::size_t>(parting - data_.get());
    at(writing_ahead, [&] { put(data_.get(), common); });
    mode_ = Mode::kept_in_file;
    spill(parting, size_ - common);
}

void LineBuffer::write_ahead(std::size_t count) {
    at(writing_ahead, [&] { put(data_.get(), count); });
    std::memmove(data_.get(), data_.get() + count, size_ - count);
    size_ -= count;
}

void LineBuffer::spill(const char* bytes, std::size_t count) {
    at(spilling, [&] {
        if (spilled_ == 0) {
            if (!spill_file_) {
                spill_file_.reset(std::tmpfile());
                if (!spill_file_) throw Error(error::disk_media_error);
                std::setvbuf(spill_file_.get(), nullptr, _IONBF, 0);
            }
            if (std::fseek(spill_file_.get(), 0, SEEK_SET) != 0)
                throw Error(error::disk_media_error);
        }
        if (std::fwrite(bytes, 1, count, spill_file_.get()) != count)
            throw Error(error::disk_media_error);
    });
    spilled_ += count;
    size_ = 0;
}

void LineBuffer::finish_any(const LineWritten& line_written) {
    const bool written = at(Statement::ws_write_finished_line, [&] {
        switch (mode_) {
        case Mode::whole: break;  // finish() sees to a whole line
        case Mode::written_ahead:
            // The front has no soft hyphen, so the rules touch only what is held.
            size_ = finish_soft_hyphens(data_.get(), size_, 0, size_, soft_hyphen_);
            put(data_.get(), size_);
            end_output_line();
            return true;
        case Mode::kept_in_file: return play_back(true);
        }
        return false;
    });
    reset();
    if (written && line_written) line_written();
}

void LineBuffer::write_last() {
    at(Statement::ws_write_last, [&] {
        switch (mode_) {
        case Mode::whole: output_.write_line(std::string_view(data_.get(), size_)); break;
        case Mode::written_ahead:
            put(data_.get(), size_);
            end_output_line();
            break;
        case Mode::kept_in_file: play_back(false); break;
        }
        reset();
    });
}

// The rest of a long line, kept raw, goes out in its form: as built for the
// last line, finished for a line closed by a line end. The file holds its
// first `spilled_` bytes and `data_` the others. False when the finished
// line turns out to be a dot command and nothing is written.
bool LineBuffer::play_back(bool finished) {
    const std::uint64_t length = spilled_ + size_;
    head_judged_ = front_written_;
    if (!play_buffer_) play_buffer_.reset(new char[play_buffer_size]);
    if (std::fseek(spill_file_.get(), 0, SEEK_SET) != 0) throw Error(error::disk_media_error);

    std::uint64_t position = 0;
    auto take = [&](char* bytes, std::size_t count) {
        if (finished) {
            count = finish_soft_hyphens(bytes, count, position, length, soft_hyphen_);
            put_finished(bytes, count);
        } else {
            put(bytes, count);
        }
    };
    while (position < spilled_ && !left_out_) {
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(play_buffer_size, spilled_ - position));
        if (std::fread(play_buffer_.get(), 1, count, spill_file_.get()) != count)
            throw Error(error::disk_media_error);
        take(play_buffer_.get(), count);
        position += count;
    }
    if (!left_out_) take(data_.get(), size_);
    if (left_out_) return false;
    if (finished && !head_judged_) {
        // Fewer than three bytes are left of the whole line: no dot command.
        put(head_.data(), head_.size());
    }
    end_output_line();
    return true;
}

// Finished bytes of a line whose first three bytes decide whether it is
// written at all.
void LineBuffer::put_finished(const char* bytes, std::size_t count) {
    if (!head_judged_) {
        const std::size_t taken = std::min(count, 3 - head_.size());
        head_.append(bytes, taken);
        bytes += taken;
        count -= taken;
        if (head_.size() < 3) return;
        head_judged_ = true;
        if (is_ventura_dot_command(head_, dot_commands_)) {
            left_out_ = true;
            return;
        }
        put(head_.data(), head_.size());
    }
    put(bytes, count);
}

void LineBuffer::put(const char* bytes, std::size_t count) {
    if (!device_output_) {
        output_.write(std::string_view(bytes, count));
        return;
    }
    while (count > 0) {
        const std::size_t taken = std::min(count, device_piece_size - device_pending_.size());
        device_pending_.append(bytes, taken);
        bytes += taken;
        count -= taken;
        if (device_pending_.size() < device_piece_size) break;
        // Cut after the last byte that brings the column back to 0; failing
        // a cut that leaves room, let the device break the line itself.
        unsigned column = output_.device_column().value_or(0);
        std::size_t cut = 0;
        for (std::size_t i = 0; i < device_pending_.size(); ++i) {
            if (static_cast<unsigned char>(device_pending_[i]) >= 32) column = (column + 1) % 256;
            if (column == 0) cut = i + 1;
        }
        if (cut < device_piece_size / 2) cut = device_pending_.size();
        output_.write(std::string_view(device_pending_).substr(0, cut));
        device_pending_.erase(0, cut);
    }
}

void LineBuffer::end_output_line() {
    output_.write_line(device_pending_);
    device_pending_.clear();
}

}  // namespace korvane
