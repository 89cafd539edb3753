// The benchmarks' figures for their tables of ratios, read off the runs as they are reported.
#ifndef BENCH_MEDIAN_REPORTER_H_
#define BENCH_MEDIAN_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vormalin {
namespace bench {

// Keeps each case's counters: the median of the repetitions when the run repeats
// (--benchmark_repetitions), which a busy machine disturbs least, else the single run's. Cases
// are named without the "/real_time" that the flag adds, which may stand before "/threads:8";
// threaded cases report the pixels of all their threads.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.str();
      const std::string flag = "/real_time";
      const size_t at = name.find(flag);
      if (at != std::string::npos) name.erase(at, flag.size());
      for (const auto& counter : run.counters)
        (median ? medians_ : singles_)[{name, counter.first}] = counter.second.value;
    }
  }

  // The case's counter, 0 when the case did not run.
  double value(const std::string& name, const std::string& counter) const {
    auto found = medians_.find({name, counter});
    if (found != medians_.end()) return found->second;
    found = singles_.find({name, counter});
    return found == singles_.end() ? 0.0 : found->second;
  }
  // Pixels per second.
  double rate(const std::string& name) const { return value(name, "items_per_second"); }

 private:
  std::map<std::pair<std::string, std::string>, double> medians_, singles_;
};

}  // namespace bench
}  // namespace vormalin

#endif  // BENCH_MEDIAN_REPORTER_H_
