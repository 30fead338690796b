#pragma once

#include <string>

class SimulatedKey;

/// The record whose code the benchmarks ask for.
extern const std::string bench_record_name;

/// Puts the benchmarks' key on `key`: two records of application 240 (30 s
/// and 60 s), software mode, touch immediate, no access code and no PIN
/// policy, so that the desktop program shows codes without a PIN.
void provision_bench_key(SimulatedKey& key);
