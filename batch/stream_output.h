// An output written in place: a device or a pipe that the survey found at
// the output's name. Between the survey and the opening the name may come
// to lead elsewhere (a link pointed at a file, a file put in its place), so
// it is looked at again when opened, on a descriptor, and only the device
// or pipe found is written into; a regular file never is, whatever the
// survey saw, and a link is followed only where the survey followed one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "batch/plan.h"
#include "platform/disk.h"

namespace korvane::batch {

// What a job with a device or pipe for its output is to do with it.
struct StreamOpening {
    // The device or pipe, open for writing; -1 when it is not written in place.
    int fd = -1;
    // Otherwise how the output is made instead, as for an output the survey
    // had found so: OutputKind::absent when nothing is there now,
    // OutputKind::regular for a regular file (`replaced`, with `ownership`)
    // or a link that is not followed (neither): a new file takes the name.
    OutputKind kind = OutputKind::stream;
    std::optional<FileIdentity> replaced;
    std::optional<Ownership> ownership;
    // Or the job fails, with the errno of the failed open or in the
    // program's own words.
    int error = 0;
    std::string refusal;
};

// What the job is told when another device or pipe has taken the name.
inline constexpr std::string_view stream_changed = "changed while the batch ran";

// Opens `path`, whose survey found a device or a pipe (OutputKind::stream).
StreamOpening open_stream(const std::string& path, const Survey& survey);

}  // namespace korvane::batch
