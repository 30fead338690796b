#pragma once

#include <cstddef>
#include <string>

/// How often `part` stands in `text`, not overlapping.
inline size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}
