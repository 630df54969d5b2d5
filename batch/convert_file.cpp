#include "batch/convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/convert_modern.h"
#include "batch/names_in_messages.h"
#include "batch/path_disk.h"
#include "batch/stream_output.h"
#include "convert/conversions.h"
#include "platform/printer_port.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"

namespace korvane::batch {
namespace {

// The batch tool writes to files only; no printer is ever installed.
class NoPrinters final : public PrinterPort {
public:
    bool installed(int) const override { return false; }
    void make_ready(int) override {}
    std::uint8_t print(int, std::uint8_t) override { return time_out; }
};

Outcome failure(const std::string& name, std::string_view message) {
    return {false, name + ": " + std::string(message), {}};
}

std::string describe(int error_number) {
    return host_failure_message(error_number, false);
}

std::string host_message(int error_number, PathDisk::Side side) {
    return host_failure_message(error_number, side == PathDisk::Side::input);
}

int open_input(const Job& job) {
    if (job.input == standard_stream) return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// Adds what the conversion did not read of the input (the part after its
// end-of-text byte, or all of it after a failure) so that the progress
// total is reached when every file is done.
class ProgressRemainder {
public:
    ProgressRemainder(const PathDisk& disk, std::uint64_t size, std::atomic<std::uint64_t>* counter)
        : disk_(disk), size_(size), counter_(counter) {}
    ~ProgressRemainder() {
        if (counter_ != nullptr && disk_.bytes_counted() < size_) {
            counter_->fetch_add(size_ - disk_.bytes_counted(), std::memory_order_relaxed);
        }
    }
    ProgressRemainder(const ProgressRemainder&) = delete;
    ProgressRemainder& operator=(const ProgressRemainder&) = delete;

private:
    const PathDisk& disk_;
    std::uint64_t size_;
    std::atomic<std::uint64_t>* counter_;
};

}  // namespace

Tables load_tables() {
    return {build_constant_strings(), load_dot_commands(), load_enhancements()};
}

namespace {

// The conversion itself; `check`, if not null, is shown the input.
Outcome convert_checked(const Job& job, const Survey& survey, Target target, const Tables& tables,
                        EnhancementTable& toggles, const Context& context, WorkerMemory* memory,
                        ModernKeep keep, TextCheck* check) {
    if (survey.refusal) {
        if (context.bytes_read != nullptr) context.bytes_read->fetch_add(survey.input_size);
        return {false, *survey.refusal, {}};
    }
    const std::string in_name = display_name(job.input, false);
    const std::string out_name = display_name(job.output, true);

    const int in_fd = open_input(job);
    if (in_fd < 0) return failure(in_name, host_message(errno, PathDisk::Side::input));
    struct stat st {};
    const bool looked = ::fstat(in_fd, &st) == 0;
    if (looked && S_ISDIR(st.st_mode)) {
        ::close(in_fd);
        return failure(in_name, describe(EISDIR));
    }
    PathDiskFiles files;
    files.input_fd = in_fd;
    files.unix_text = context.lone_lf_ends_line;
    files.check = check;
    // Standard input may stand anywhere in its file; a file opened here
    // stands at its start.
    if (looked && job.input != standard_stream) {
        files.input_known = RecordFile::Settings::Known{S_ISREG(st.st_mode),
                                                        static_cast<std::uint64_t>(st.st_size)};
    }

    if (context.before_output_opens) context.before_output_opens(job);
    // A device or a pipe is written in place only while it is the one the
    // survey found; what has taken its name since decides what is done.
    OutputKind output_kind = survey.output_kind;
    std::optional<FileIdentity> replaced = survey.replaced;
    std::optional<Ownership> ownership = survey.replaced_ownership;
    int stream_fd = -1;
    if (output_kind == OutputKind::stream) {
        StreamOpening opening = open_stream(job.output, survey);
        if (opening.error != 0 || !opening.refusal.empty()) {
            ::close(in_fd);
            return failure(out_name, opening.error != 0
                                         ? host_message(opening.error, PathDisk::Side::output)
                                         : opening.refusal);
        }
        output_kind = opening.kind;
        replaced = opening.replaced;
        ownership = opening.ownership;
        stream_fd = opening.fd;
    }
    if (replaced && looked && *replaced == identity_of(st)) {
        ::close(in_fd);
        return {false, output_is_input(job), {}};
    }

    std::optional<PendingOutput> pending;
    const bool preserved = context.preserve && looked && S_ISREG(st.st_mode);
    switch (output_kind) {
    case OutputKind::standard_output:
        files.output_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        break;
    case OutputKind::descriptor:
        files.output_fd = ::fcntl(survey.output_descriptor, F_DUPFD_CLOEXEC, 0);
        break;
    case OutputKind::directory: errno = EISDIR; break;
    case OutputKind::stream: files.output_fd = stream_fd; break;
    case OutputKind::absent:
    case OutputKind::regular: {
        auto created =
            PendingOutput::create(job.output, context.temps, output_kind == OutputKind::regular,
                                  ownership, memory != nullptr ? &memory->directory : nullptr);
        if (auto* error = std::get_if<int>(&created)) {
            errno = *error;
        } else {
            pending.emplace(std::move(std::get<PendingOutput>(created)));
            if (preserved) pending->preserve(st);
            files.output_fd = pending->fd();
            files.output_owned = false;
            files.output_known = RecordFile::Settings::Known{true, 0};
        }
        break;
    }
    }
    if (files.output_fd < 0) {
        const int error = errno;
        ::close(in_fd);
        return failure(out_name, host_message(error, PathDisk::Side::output));
    }

    const auto input_size = files.input_known && files.input_known->regular
                                ? std::optional<std::uint64_t>(files.input_known->size)
                                : std::nullopt;
    if (is_modern(target)) {
        ModernJob modern{job,
                         in_fd,
                         files.output_fd,
                         pending ? &*pending : nullptr,
                         context.bytes_read,
                         survey.input_size,
                         background_for(input_size),
                         check,
                         memory != nullptr ? &memory->modern : nullptr,
                         context.paper};
        return convert_modern(modern, target, keep, context.page_language, context.code_page);
    }
    PathDisk disk(files, replaced, context.bytes_read, block_size_for(input_size), memory,
                  background_for(input_size));
    ProgressRemainder remainder(disk, survey.input_size, context.bytes_read);
    std::unique_ptr<Disk> wrapped = context.wrap_disk ? context.wrap_disk(disk) : nullptr;
    NoPrinters printers;
    FileSlots slots(wrapped ? *wrapped : disk, printers, nullptr);
    // Empty, so that the conversions call nothing for each line.
    const LineWritten no_progress_marks;

    // Nothing of a failed conversion is kept under its final name.
    auto give_up = [&](const std::string& name, std::string_view message) {
        try {
            slots.close_all();
        } catch (...) {
            // The conversion has failed already; its first error is the one to tell.
        }
        if (pending) pending->abandon();
        return failure(name, message);
    };
    // Where the host failed decides whose name goes with the message;
    // without a host failure only the output's own errors concern it.
    auto name_for = [&](int error_number) -> const std::string& {
        const auto side = disk.failed_side();
        const bool about_output =
            side ? *side == PathDisk::Side::output
                 : error_number == error::file_already_open || error_number == error::disk_full;
        return about_output ? out_name : in_name;
    };

    // A full disk met by the output's close comes as a fault of the close;
    // the user must hear of the full disk.
    auto number_for = [&](int error_number) {
        return disk.output_met_full_disk() ? error::disk_full : error_number;
    };
    // A host failure says what the host met ("Broken pipe"); the program's
    // own errors say theirs.
    auto message_for = [&](int error_number) {
        const auto side = disk.failed_side();
        if (side && disk.failed_host_error() != 0 && error_number != error::disk_full) {
            return host_message(disk.failed_host_error(), *side);
        }
        return std::string(error_message(error_number));
    };

    try {
        slots.open_input(input_slot, input_name);
        slots.open_output(output_slot, output_name);
        if (target == Target::wordstar) {
            dos_to_wordstar(slots, tables.constants, no_progress_marks);
        } else {
            wordstar_to_ventura(slots, tables.constants, tables.dot_commands, toggles,
                                no_progress_marks);
        }
        slots.close_all();
    } catch (const Error& e) {
        const int number = number_for(e.number());
        return give_up(name_for(number), message_for(number));
    } catch (const DiskFault& fault) {
        const int number = number_for(fault.error_number());
        return give_up(name_for(number), message_for(number));
    } catch (const std::exception& e) {
        return give_up(in_name, e.what());
    }

    if (pending) {
        if (const int error = pending->commit(); error != 0) {
            return failure(out_name, host_message(error, PathDisk::Side::output));
        }
    }
    return {true, {}, {}};
}

}  // namespace

Outcome convert_file(const Job& job, const Survey& survey, Target target, const Tables& tables,
                     EnhancementTable& toggles, const Context& context, WorkerMemory* memory,
                     ModernKeep keep) {
    if (survey.skipped) return {false, {}, {}, true};
    if (!context.warnings) {
        return convert_checked(job, survey, target, tables, toggles, context, memory, keep,
                               nullptr);
    }
    // The modern targets read documents of every generation and decode
    // plain text's byte-order marks: their input is looked at as a
    // document.
    TextCheck check(is_modern(target) ? TextCheck::Reading::document : TextCheck::Reading::records);
    Outcome outcome =
        convert_checked(job, survey, target, tables, toggles, context, memory, keep, &check);
    for (const auto& finding :
         check.findings(target == Target::wordstar, context.lone_lf_ends_line)) {
        outcome.warnings.push_back(display_name(job.input, false) + ": warning: " + finding);
    }
    return outcome;
}

}  // namespace korvane::batch
