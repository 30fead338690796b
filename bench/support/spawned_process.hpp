#pragma once

// A program that a benchmark starts: the tests' runner, whose thread reads
// the program's output as it comes, each line with the time it arrived.
#include "tests/support/child_process.hpp"

using SpawnedProcess = ChildProcess;
