/*
 * Builds the environment and argument arrays that execve takes.
 */
#include "tests/support/environment.hpp"

#include <algorithm>

extern char** environ;

namespace {

// An entry without '=' is its own name.
std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

} // namespace

// Inherited entries keep their order and the extras come after them; two extras with the same name
// are both kept.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry{*e};
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& x) {
      return name_of(x) == name_of(entry);
    });
    if (!replaced)
      result.push_back(std::move(entry));
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// Takes non-const strings because data() then yields the char* that exec expects.
std::vector<char*> exec_pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& t : texts)
    result.push_back(t.data());
  result.push_back(nullptr);
  return result;
}
