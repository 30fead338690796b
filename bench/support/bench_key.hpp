#pragma once

#include <string>

class SimulatedKey;

/// The record whose code the benchmarks ask for.
extern const std::string bench_record_name;

/// The PIN of the benchmarks' key, which every code request sends.
extern const std::string bench_pin;

/// Puts the benchmarks' key on `key`: two records of application 240 (30 s
/// and 60 s), software mode, touch immediate, no access code of the key's
/// own, and a PIN policy with every rule at its loosest that holds the
/// digest of `bench_pin`, set now and due in ten years. The service gives
/// codes only under a valid policy, and the desktop program shows them only
/// once a PIN is set and given on its login page.
void provision_bench_key(SimulatedKey& key);
