// Running the batch: the jobs spread over worker threads, each with its own
// file slots and disk, the failures told in the order the files were given
// whatever order the workers finish in, so that both the outputs and the
// messages are the same for any number of workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/convert_file.h"
#include "batch/plan.h"

namespace korvane::batch {

struct RunSettings {
    Target target = Target::wordstar;
    unsigned workers = 1;  // at least 1
    // The enhancement states pass from each file to the next, which ties
    // every file to the one before it: the jobs then run one at a time.
    bool keep_toggles = false;
    ModernKeep keep;       // what the modern targets keep
    bool warnings = true;  // tell the outcomes' warnings (not with -q)
};

// How many of `wanted` workers the limit on open files leaves room for
// (at least 1): a worker holds a few descriptors at a time, and a worker
// started beyond the limit would only fail its files with "Too many open
// files".
unsigned workers_within_file_limit(unsigned wanted);

// Runs work(i, state) for every i below `count`, spread over up to
// `workers` threads (the calling one among them), each thread with a State
// of its own; returns when every i is done. Threads that cannot be started
// leave their share to the others.
template <class State, class Work>
void spread_jobs(std::size_t count, unsigned workers, const Work& work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        State state;
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i, state);
    };
    const std::size_t wanted = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));
    std::vector<std::thread> threads;
    try {
        for (std::size_t t = 1; t < wanted; ++t) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for still do every job.
    }
    worker();
    for (auto& thread : threads) thread.join();
}

// The results of `count` jobs handed on in the order of the jobs, whatever
// order they finish in: each is held until every earlier one has finished
// too. `deliver` is never called from two threads at once.
template <class Result>
class InOrder {
public:
    InOrder(std::size_t count, std::function<void(Result&)> deliver)
        : finished_(count), deliver_(std::move(deliver)) {}

    void finish(std::size_t index, Result result) {
        std::lock_guard lock(mutex_);
        finished_[index] = std::move(result);
        for (; next_ < finished_.size() && finished_[next_]; ++next_) {
            deliver_(*finished_[next_]);
            finished_[next_].reset();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::optional<Result>> finished_;
    std::size_t next_ = 0;
    std::function<void(Result&)> deliver_;
};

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
