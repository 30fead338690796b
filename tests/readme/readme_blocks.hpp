#pragma once

#include <string>

/// The indented blocks (4 spaces) of the section of a Markdown text that
/// starts at the line "## `heading`", up to the next "## " line: their lines
/// without the indent, in order, as one shell script. Empty when there is
/// no such section or it has no block.
std::string section_blocks(const std::string& markdown, const std::string& heading);
