/*
 * Defines the benchmarks' record name and PIN, and provisions a SimulatedKey with two records and
 * a PIN policy holding the PIN's digest.
 */
#include "bench/support/bench_key.hpp"

#include <ctime>

#include "service/key/access_digest.hpp"
#include "tests/support/simulated_key.hpp"

const std::string bench_record_name = "Bench";
const std::string bench_pin = "Bench7pin";

void provision_bench_key(SimulatedKey& key) {
  key.put(SimulatedKey::with_records({{bench_record_name, 30}, {"Second", 60}}));
  PinPolicy policy = open_policy();
  policy.access_digest = access_digest(bench_pin);
  policy.set_time = static_cast<int64_t>(std::time(nullptr));
  // 3650 days from set_time is the ten years the header promises.
  policy.expire_days = 3650;
  key.put_policy(policy);
}
