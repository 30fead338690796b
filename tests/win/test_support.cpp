/*
 * TempRoot points the platform-root variable at its temporary directory and, on destruction,
 * restores the earlier value or unsets it. run_program runs a child with stderr kept apart from
 * stdout. event_texts filters one event log by source.
 */
#include "test_support.hpp"

#include <cstdlib>

#include "tests/support/child_process.hpp"
#include "win/base/platform_root.hpp"

namespace trivond::win::test {

TempRoot::TempRoot() {
  if (const char* old = std::getenv(platform_root_variable)) {
    previous_ = old;
    had_previous_ = true;
  }
  ::setenv(platform_root_variable, dir_.path().c_str(), 1);
}

TempRoot::~TempRoot() {
  // Restoring the earlier value instead of unsetting it keeps an outer setting alive when roots
  // are nested.
  if (had_previous_)
    ::setenv(platform_root_variable, previous_.c_str(), 1);
  else
    ::unsetenv(platform_root_variable);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env) {
  ChildProcess::Options options{{program}, extra_env};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.separate_error = true;
  ProgramRun run = run_to_end(std::move(options));
  return {run.exit_code, run.output, run.error};
}

std::vector<std::wstring> event_texts(const std::string& log, const std::wstring& source) {
  std::vector<std::wstring> texts;
  for (const auto& event : eventlog::read_event_log(log))
    if (event.source == source)
      texts.push_back(event.text);
  return texts;
}

} // namespace trivond::win::test
