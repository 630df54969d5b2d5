#include "batch/convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/convert_modern.h"
#include "batch/convert_records.h"
#include "batch/names_in_messages.h"
#include "batch/stream_output.h"
#include "batch/text_check.h"

namespace korvane::batch {
namespace {

Outcome failure(const std::string& name, std::string_view message) {
    return {false, name + ": " + std::string(message), {}};
}

// The input, open, and what is known of it; or the failure to tell.
struct InputOpening {
    int fd = -1;
    struct stat st {};
    bool looked = false;  // st holds the file's status
    std::optional<Outcome> failed;
};

InputOpening open_input(const Job& job) {
    InputOpening in;
    in.fd = job.input == standard_stream
                ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                : ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const std::string name = display_name(job.input, false);
    if (in.fd < 0) {
        in.failed = failure(name, host_failure_message(errno, true));
        return in;
    }
    in.looked = ::fstat(in.fd, &in.st) == 0;
    if (in.looked && S_ISDIR(in.st.st_mode)) {
        ::close(in.fd);
        in.failed = failure(name, host_failure_message(EISDIR, false));
    }
    return in;
}

// The output, open (its descriptor, and the pending file that takes its
// name at the end, if it is one); or the failure to tell.
struct OutputOpening {
    int fd = -1;
    std::optional<PendingOutput> pending;
    std::optional<Outcome> failed;
};

// A device or a pipe is written in place only while it is the one the
// survey found; what has taken its name since decides what is done.
OutputOpening open_output(const Job& job, const Survey& survey, const InputOpening& in,
                          const Context& context, WorkerMemory* memory) {
    OutputOpening out;
    const std::string name = display_name(job.output, true);
    OutputKind kind = survey.output_kind;
    std::optional<FileIdentity> replaced = survey.replaced;
    std::optional<Ownership> ownership = survey.replaced_ownership;
    if (kind == OutputKind::stream) {
        StreamOpening opening = open_stream(job.output, survey);
        if (opening.error != 0 || !opening.refusal.empty()) {
            out.failed =
                failure(name, opening.error != 0 ? host_failure_message(opening.error, false)
                                                 : opening.refusal);
            return out;
        }
        kind = opening.kind;
        replaced = opening.replaced;
        ownership = opening.ownership;
        out.fd = opening.fd;
    }
    if (replaced && in.looked && *replaced == identity_of(in.st)) {
        if (out.fd >= 0) ::close(out.fd);
        out.failed = Outcome{false, output_is_input(job), {}};
        return out;
    }
    switch (kind) {
    case OutputKind::standard_output: out.fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); break;
    case OutputKind::descriptor:
        out.fd = ::fcntl(survey.output_descriptor, F_DUPFD_CLOEXEC, 0);
        break;
    case OutputKind::directory: errno = EISDIR; break;
    case OutputKind::stream: break;
    case OutputKind::absent:
    case OutputKind::regular: {
        auto created =
            PendingOutput::create(job.output, context.temps, kind == OutputKind::regular, ownership,
                                  memory != nullptr ? &memory->directory : nullptr);
        if (auto* error = std::get_if<int>(&created)) {
            errno = *error;
            break;
        }
        out.pending.emplace(std::move(std::get<PendingOutput>(created)));
        if (context.preserve && in.looked && S_ISREG(in.st.st_mode)) out.pending->preserve(in.st);
        out.fd = out.pending->fd();
        break;
    }
    }
    if (out.fd < 0) out.failed = failure(name, host_failure_message(errno, false));
    return out;
}

}  // namespace

Tables load_tables() {
    return {build_constant_strings(), load_dot_commands(), load_enhancements()};
}

namespace {

// The files opened, then the target's conversion between them; `check`, if
// not null, is shown the input.
Outcome convert_checked(const Job& job, const Survey& survey, Target target, const Tables& tables,
                        EnhancementTable& toggles, const Context& context, WorkerMemory* memory,
                        ModernKeep keep, TextCheck* check) {
    if (survey.refusal) {
        if (context.bytes_read != nullptr) context.bytes_read->fetch_add(survey.input_size);
        return {false, *survey.refusal, {}};
    }
    InputOpening in = open_input(job);
    if (in.failed) return *in.failed;
    if (context.before_output_opens) context.before_output_opens(job);
    OutputOpening out = open_output(job, survey, in, context, memory);
    if (out.failed) {
        ::close(in.fd);
        return *out.failed;
    }
    // Standard input may stand anywhere in its file: only a file opened
    // here is known by its size.
    const bool sized = in.looked && job.input != standard_stream && S_ISREG(in.st.st_mode);
    const auto input_size =
        sized ? std::optional(static_cast<std::uint64_t>(in.st.st_size)) : std::nullopt;
    const OpenedJob opened{job,
                           in.fd,
                           out.fd,
                           out.pending ? &*out.pending : nullptr,
                           context.bytes_read,
                           survey.input_size,
                           background_for(input_size),
                           check,
                           memory,
                           &context.hooks,
                           sized};
    if (is_modern(target)) {
        return convert_modern(opened, target, keep, context.page_language, context.code_page,
                              context.paper);
    }
    return convert_records(opened, target, tables, toggles, context.lone_lf_ends_line);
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
