// libFuzzer's engine wants clang's pc-guard counters, but the code base needs g++ (clang 14
// cannot compile libstdc++ 12's std::expected). GCC offers trace-pc callbacks: fold each caller
// address into an 8-bit counter table that libFuzzer reads as its coverage map. The definition
// here takes precedence over libFuzzer's stub of the same name (linked with
// --allow-multiple-definition), which only reports that trace-pc is unsupported.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);

namespace {

constexpr std::size_t kSlots = 1 << 18;
std::uint8_t counters[kSlots];
std::uintptr_t pc_table[2 * kSlots];

struct Registration {
  Registration() {
    for (std::size_t i = 0; i < kSlots; ++i) pc_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kSlots);
  }
} registration;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  counters[(pc ^ (pc >> 17)) & (kSlots - 1)]++;
}

// GCC also traces floating-point comparisons (the JSON code has some); libFuzzer has no hooks
// for them, so they count for nothing.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
