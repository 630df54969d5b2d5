#include "batch/run_jobs.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace korvane::batch {
namespace {

// Tells each outcome's warnings and failure in the order of the jobs.
class OrderedReport {
public:
    OrderedReport(std::size_t count, const Report& report, bool warnings)
        : in_order_(count, [this, &report, warnings](Outcome& outcome) {
              if (warnings) {
                  for (const auto& warning : outcome.warnings) report(warning);
              }
              if (outcome.skipped) {
                  ++tally_.skipped;
              } else if (outcome.converted) {
                  ++tally_.converted;
              } else {
                  ++tally_.failed;
                  report(outcome.message);
              }
          }) {}

    void finish(std::size_t index, Outcome outcome) { in_order_.finish(index, std::move(outcome)); }

    Tally tally() const { return tally_; }

private:
    Tally tally_;
    InOrder<Outcome> in_order_;
};

// The input, the output and its spare descriptor, the output's directory.
constexpr std::uint64_t descriptors_per_worker = 4;
// For what the program holds besides: the standard streams, a listing.
constexpr std::uint64_t descriptors_kept_free = 8;

std::uint64_t descriptors_open() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return 16;  // a guess on the high side
    std::uint64_t count = 0;
    while (const dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(listing);
    return count - 1;  // the listing's own
}

}  // namespace

unsigned workers_within_file_limit(unsigned wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    const std::uint64_t reserved = descriptors_open() + descriptors_kept_free;
    const std::uint64_t room = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 0;
    const std::uint64_t most = std::max<std::uint64_t>(room / descriptors_per_worker, 1);
    return static_cast<unsigned>(std::min<std::uint64_t>(wanted, most));
}

std::string summary_line(const Tally& tally) {
    // 12896 -> "12,896"
    const auto grouped = [](std::size_t count) {
        std::string digits = std::to_string(count);
        for (auto at = digits.size(); at > 3;) {
            at -= 3;
            digits.insert(at, ",");
        }
        return digits;
    };
    std::string line =
        grouped(tally.converted) + " converted, " + grouped(tally.failed) + " failed";
    if (tally.skipped != 0) line += ", " + grouped(tally.skipped) + " skipped";
    return line;
}

Tally run_jobs(const std::vector<Job>& jobs, const std::vector<Survey>& surveys,
               const RunSettings& settings, const Tables& tables, const Context& context,
               const Report& report) {
    OrderedReport ordered(jobs.size(), report, settings.warnings);

    if (settings.keep_toggles) {
        EnhancementTable toggles = tables.enhancements;
        WorkerMemory memory;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ordered.finish(i, convert_file(jobs[i], surveys[i], settings.target, tables, toggles,
                                           context, &memory, settings.keep));
        }
        return ordered.tally();
    }

    spread_jobs<WorkerMemory>(
        jobs.size(), settings.workers, [&](std::size_t i, WorkerMemory& memory) {
            // Every file starts with all enhancement states off.
            EnhancementTable toggles = tables.enhancements;
            ordered.finish(i, convert_file(jobs[i], surveys[i], settings.target, tables, toggles,
                                           context, &memory, settings.keep));
        });
    return ordered.tally();
}

}  // namespace korvane::batch
