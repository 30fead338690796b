#include "bench/support/bench_key.hpp"

#include "tests/support/simulated_key.hpp"

const std::string bench_record_name = "Bench";

void provision_bench_key(SimulatedKey& key) {
  key.put(SimulatedKey::with_records({{bench_record_name, 30}, {"Second", 60}}));
}
