/*
 * Prints one line to standard output, flushing after each line.
 */
#include "desktop/ticker/print_line.hpp"

#include <iostream>

void print_line(const std::string& text) {
  std::cout << text << std::endl;
}
