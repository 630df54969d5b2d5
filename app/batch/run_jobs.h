// Running the batch: the jobs spread over worker threads, each with its own
// file slots and disk, the failures told in the order the files were given
// whatever order the workers finish in, so that both the outputs and the
// messages are the same for any number of workers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/batch/convert_file.h"
#include "app/batch/plan.h"

namespace korvane::batch {

struct RunSettings {
    Target target = Target::wordstar;
    unsigned workers = 1;  // at least 1
    // The enhancement states pass from each file to the next, which ties
    // every file to the one before it: the jobs then run one at a time.
    bool keep_toggles = false;
    bool keep_comments = false;  // the modern targets keep comments
    bool warnings = true;        // tell the outcomes' warnings (not with -q)
};

// How many of `wanted` workers the limit on open files leaves room for
// (at least 1): a worker holds a few descriptors at a time, and a worker
// started beyond the limit would only fail its files with "Too many open
// files".
unsigned workers_within_file_limit(unsigned wanted);

// Called with each failure's message, never from two threads at once.
using Report = std::function<void(const std::string& message)>;

// What became of the jobs of a run.
struct Tally {
    std::size_t converted = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    friend bool operator==(const Tally&, const Tally&) = default;
};

// The line that ends a run: "12,896 converted, 3 failed, 1 skipped" (the
// skipped only when there are any).
std::string summary_line(const Tally& tally);

// Runs the jobs; a skipped one (Survey::skipped) only counts.
Tally run_jobs(const std::vector<Job>& jobs, const std::vector<Survey>& surveys,
               const RunSettings& settings, const Tables& tables, const Context& context,
               const Report& report);

}  // namespace korvane::batch
