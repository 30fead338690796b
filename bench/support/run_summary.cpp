/*
 * Appends one line, the name padded to 36 columns and then the figures, to the file $BENCH_SUMMARY
 * names; it does nothing when that is unset, empty or cannot be opened.
 */
#include "bench/support/run_summary.hpp"

#include <cstdio>
#include <cstdlib>

void add_to_summary(const std::string& name, const std::string& figures) {
  const char* path = std::getenv("BENCH_SUMMARY");
  if (path == nullptr || *path == '\0')
    return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%-36s %s\n", name.c_str(), figures.c_str());
    std::fclose(file);
  }
}
