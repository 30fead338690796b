/*
 * Collects the 4-space-indented lines of one "## " Markdown section as a script, with each "## "
 * line opening or closing the section.
 */
#include "tests/readme/readme_blocks.hpp"

#include <sstream>

std::string section_blocks(const std::string& markdown, const std::string& heading) {
  std::istringstream lines{markdown};
  std::string script;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0) {
      inside = line == "## " + heading;
      continue;
    }
    if (inside && line.rfind("    ", 0) == 0)
      script += line.substr(4) + "\n";
  }
  return script;
}
