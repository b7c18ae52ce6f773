/*
 * Sorts a benchmark's samples to read order statistics from them, and turns steady-clock durations
 * into fractional milliseconds or microseconds.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace tarnwell::bench {

// The median, the 99th percentile and the largest of a set of samples.
struct Figures {
  double median;
  double p99;
  double max;
};

inline Figures figures(std::vector<double> samples) {
  std::ranges::sort(samples);
  // Needs at least one sample. With 200 samples the indexes are 100 and 198; with 100 or fewer,
  // p99 is the largest sample.
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

inline double median(std::vector<double> samples) { return figures(std::move(samples)).median; }

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double microseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace tarnwell::bench
