#pragma once

#include <string>

/// Writes `text` and an end of line to standard output and flushes it.
void print_line(const std::string& text);
