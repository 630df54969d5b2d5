#include "app/batch/convert_modern.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "convert/modern_writers.h"
#include "platform/host/background_transfer.h"
#include "runtime/error.h"

namespace korvane::batch {
namespace {

enum class Side : std::uint8_t { input, output };

struct HostFailure {
    Side side;
    int error_number;
};

// Progress is told in steps, so that parallel workers do not contend for
// the counter on every read.
constexpr std::uint64_t progress_step = std::uint64_t{4} << 20;

// With `background`, the next input block is read, and the last full
// output block written, on a thread of their own while the conversion works
// on the block in hand.
constexpr std::size_t block_size = std::size_t{512} << 10;

class DescriptorSource final : public ByteSource {
public:
    DescriptorSource(int fd, std::atomic<std::uint64_t>* counter, bool background)
        : fd_(fd), counter_(counter), background_(background) {}
    ~DescriptorSource() override { publish(); }
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    std::size_t read(std::uint8_t* into, std::size_t most) override {
        int error = 0;
        bool at_end = false;
        const std::size_t n = read_fully(fd_, into, most, error, at_end);
        if (error != 0) throw HostFailure{Side::input, error};
        return counted(n);
    }

    // The reader's next block is read into its own memory, on a thread of
    // its own while the reader works on the block in hand.
    void start_read(std::uint8_t* into, std::size_t most) override {
        if (!background_) {
            ByteSource::start_read(into, most);
            return;
        }
        transfer_.start(BackgroundTransfer::Kind::read, fd_, into, most);
    }

    std::size_t finish_read() override {
        if (!background_) return ByteSource::finish_read();
        const BackgroundTransfer::Outcome outcome = transfer_.wait();
        if (outcome.error != 0) throw HostFailure{Side::input, outcome.error};
        return counted(outcome.count);
    }

    std::uint64_t total() const { return total_; }

private:
    std::size_t counted(std::size_t n) {
        unpublished_ += n;
        total_ += n;
        if (unpublished_ >= progress_step) publish();
        return n;
    }

    void publish() {
        if (counter_ != nullptr && unpublished_ != 0) {
            counter_->fetch_add(unpublished_, std::memory_order_relaxed);
        }
        unpublished_ = 0;
    }

    int fd_;
    std::atomic<std::uint64_t>* counter_;
    bool background_;
    BackgroundTransfer transfer_;
    std::uint64_t unpublished_ = 0;
    std::uint64_t total_ = 0;
};

class DescriptorSink final : public ByteSink {
public:
    DescriptorSink(int fd, bool background) : fd_(fd), background_(background) {
        blocks_[0].reset(new std::uint8_t[block_size]);
        if (background_) blocks_[1].reset(new std::uint8_t[block_size]);
    }

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), block_size - fill_);
            std::memcpy(blocks_[current_].get() + fill_, bytes.data(), n);
            fill_ += n;
            bytes.remove_prefix(n);
            if (fill_ == block_size) send();
        }
    }

    // A whole buffer goes to the background as it is, and the one written
    // before comes back empty: no copy.
    void take(std::string& bytes) override {
        if (!background_ || fill_ != 0) {
            write(bytes);
            bytes.clear();
            return;
        }
        settle();
        std::swap(taken_, bytes);
        bytes.clear();
        transfer_.start(BackgroundTransfer::Kind::write, fd_,
                        reinterpret_cast<std::uint8_t*>(taken_.data()), taken_.size());
    }

    // Writes what is left; a failure of any block is thrown here at the
    // latest.
    void finish() {
        settle();
        int error = 0;
        write_fully(fd_, blocks_[current_].get(), fill_, error);
        fill_ = 0;
        if (error != 0) throw HostFailure{Side::output, error};
    }

private:
    void send() {
        if (!background_) {
            int error = 0;
            write_fully(fd_, blocks_[0].get(), fill_, error);
            fill_ = 0;
            if (error != 0) throw HostFailure{Side::output, error};
            return;
        }
        settle();
        transfer_.start(BackgroundTransfer::Kind::write, fd_, blocks_[current_].get(), fill_);
        current_ = 1 - current_;
        fill_ = 0;
    }

    void settle() {
        if (!transfer_.busy()) return;
        const BackgroundTransfer::Outcome outcome = transfer_.wait();
        if (outcome.error != 0) throw HostFailure{Side::output, outcome.error};
    }

    int fd_;
    bool background_;
    std::unique_ptr<std::uint8_t[]> blocks_[2];
    int current_ = 0;
    std::size_t fill_ = 0;
    std::string taken_;  // a buffer taken whole, while it is written
    BackgroundTransfer transfer_;
};

std::string describe(int error_number) {
    if (error_number == ENOSPC || error_number == EDQUOT) {
        return std::string(error_message(error::disk_full));
    }
    char buffer[128];
    return strerror_r(error_number, buffer, sizeof buffer);
}

std::string title_of(const std::string& input) {
    if (input == standard_stream) return "standard input";
    const auto slash = input.rfind('/');
    return slash == std::string::npos ? input : input.substr(slash + 1);
}

ModernTarget modern_target(Target target) {
    switch (target) {
    case Target::markdown: return ModernTarget::markdown;
    case Target::html: return ModernTarget::html;
    case Target::rtf: return ModernTarget::rtf;
    default: return ModernTarget::text;
    }
}

}  // namespace

std::string damaged_block_warning(std::uint64_t offset) {
    return "damaged WordStar block at byte " + std::to_string(offset) + "; skipped";
}

Outcome convert_modern(const ModernJob& modern, Target target, ModernKeep keep,
                       const std::string& page_language) {
    const std::string in_name = display_name(modern.job.input, false);
    const std::string out_name = display_name(modern.job.output, true);
    ModernOptions options;
    options.target = modern_target(target);
    options.keep_comments = keep.comments;
    options.keep_headers = keep.headers;
    options.title = title_of(modern.job.input);
    options.language = page_language;
    options.generator = "korvane-convert " KORVANE_VERSION;

    Outcome outcome;
    std::uint64_t read_total = 0;
    // A pending output keeps its descriptor; any other is ours to close.
    int out_fd = modern.pending == nullptr ? modern.output_fd : -1;
    try {
        DescriptorSource source(modern.input_fd, modern.bytes_read, modern.background);
        DescriptorSink sink(modern.output_fd, modern.background);
        const ReadSummary summary = [&] {
            struct Count {
                DescriptorSource& source;
                std::uint64_t& total;
                ~Count() { total = source.total(); }
            } count{source, read_total};
            return convert_to_modern(source, sink, options);
        }();
        sink.finish();
        if (summary.damaged_at) {
            outcome.warnings.push_back(in_name + ": " + damaged_block_warning(*summary.damaged_at));
        }
        if (out_fd >= 0) {
            const int closed = ::close(out_fd);
            out_fd = -1;
            if (closed != 0 && errno != EINTR) throw HostFailure{Side::output, errno};
        }
        outcome.converted = true;
    } catch (const HostFailure& failure) {
        outcome.message = (failure.side == Side::input ? in_name : out_name) + ": " +
                          describe(failure.error_number);
    } catch (const std::exception& e) {
        outcome.message = in_name + ": " + e.what();
    }
    if (out_fd >= 0) ::close(out_fd);
    ::close(modern.input_fd);
    // What was not read (all of it after a failure) still counts as done.
    if (modern.bytes_read != nullptr && read_total < modern.input_size) {
        modern.bytes_read->fetch_add(modern.input_size - read_total, std::memory_order_relaxed);
    }
    if (modern.pending != nullptr) {
        if (!outcome.converted) {
            modern.pending->abandon();
        } else if (const int error = modern.pending->commit(); error != 0) {
            outcome.converted = false;
            outcome.message = out_name + ": " + describe(error);
        }
    }
    return outcome;
}

}  // namespace korvane::batch
