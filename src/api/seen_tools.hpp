#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/cryptographic_interface.hpp"

namespace tarnwell::api {

// The tool names adapters asked the configuration endpoint for, per interface, with the time of
// the latest ask. In memory only and bounded: the `kPerInterface` most recent names per
// interface, names up to `kMaxNameBytes` bytes. Safe from several threads at once.
class SeenTools {
 public:
  static constexpr std::size_t kPerInterface = 64;
  static constexpr std::size_t kMaxNameBytes = 256;

  struct Entry {
    std::string tool;
    std::chrono::system_clock::time_point last_asked;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Notes that `tool` was asked for `interface` at `when`; the oldest name goes once the
  // interface has `kPerInterface`. A longer name than `kMaxNameBytes` is not kept.
  void record(config::CryptographicInterface interface, std::string_view tool,
              std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

  // The names seen for `interface`, the latest ask first.
  std::vector<Entry> list(config::CryptographicInterface interface) const;

 private:
  mutable std::mutex lock_;
  std::array<std::vector<Entry>, 3> entries_;
};

}  // namespace tarnwell::api
