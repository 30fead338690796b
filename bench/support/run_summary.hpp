#pragma once

#include <string>

/// Adds a line "`name`  `figures`" to the summary of the current run of
/// bench/run.sh, the file named by $BENCH_SUMMARY, which run.sh prints at
/// the run's end: so the figures of the different benchmarks of one run
/// stand side by side. Does nothing when BENCH_SUMMARY is not set.
void add_to_summary(const std::string& name, const std::string& figures);
