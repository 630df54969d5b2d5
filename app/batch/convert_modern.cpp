#include "app/batch/convert_modern.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "convert/modern_writers.h"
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

class DescriptorSource final : public ByteSource {
public:
    DescriptorSource(int fd, std::atomic<std::uint64_t>* counter) : fd_(fd), counter_(counter) {}
    ~DescriptorSource() override { publish(); }
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    std::size_t read(std::uint8_t* into, std::size_t most) override {
        for (;;) {
            const ssize_t n = ::read(fd_, into, most);
            if (n >= 0) {
                unpublished_ += static_cast<std::uint64_t>(n);
                total_ += static_cast<std::uint64_t>(n);
                if (unpublished_ >= progress_step) publish();
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) throw HostFailure{Side::input, errno};
        }
    }

    std::uint64_t total() const { return total_; }

private:
    void publish() {
        if (counter_ != nullptr && unpublished_ != 0) {
            counter_->fetch_add(unpublished_, std::memory_order_relaxed);
        }
        unpublished_ = 0;
    }

    int fd_;
    std::atomic<std::uint64_t>* counter_;
    std::uint64_t unpublished_ = 0;
    std::uint64_t total_ = 0;
};

class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                throw HostFailure{Side::output, errno};
            }
        }
    }

private:
    int fd_;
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
    default: return ModernTarget::text;
    }
}

}  // namespace

Outcome convert_modern(const ModernJob& modern, Target target, bool keep_comments) {
    const std::string in_name = display_name(modern.job.input, false);
    const std::string out_name = display_name(modern.job.output, true);
    ModernOptions options;
    options.target = modern_target(target);
    options.keep_comments = keep_comments;
    options.title = title_of(modern.job.input);

    Outcome outcome;
    std::uint64_t read_total = 0;
    // A pending output keeps its descriptor; any other is ours to close.
    int out_fd = modern.pending == nullptr ? modern.output_fd : -1;
    try {
        DescriptorSource source(modern.input_fd, modern.bytes_read);
        DescriptorSink sink(modern.output_fd);
        const ReadSummary summary = [&] {
            struct Count {
                DescriptorSource& source;
                std::uint64_t& total;
                ~Count() { total = source.total(); }
            } count{source, read_total};
            return convert_to_modern(source, sink, options);
        }();
        if (summary.damaged_at) {
            outcome.warnings.push_back(in_name + ": damaged WordStar block at byte " +
                                       std::to_string(*summary.damaged_at) + "; skipped");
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
