#pragma once

/// The tool's usage text.
extern const char* const usage_text;
