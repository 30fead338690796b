#pragma once

#include <string>
#include <vector>

using Args = std::vector<std::string>;

// Each command gets the arguments after its name, prints its result on
// standard output and throws UsageError or RuntimeFailure on failure.

void plug_command(const Args& args);
void unplug_command(const Args& args);
void reset_command(const Args& args);
void status_command(const Args& args);
void mode_command(const Args& args);

void add_command(const Args& args);
void remove_command(const Args& args);
void list_command(const Args& args);

void access_command(const Args& args);
void policy_command(const Args& args);

void touch_command(const Args& args);
void touch_mode_command(const Args& args);
void inject_command(const Args& args);

void demo_command(const Args& args);
