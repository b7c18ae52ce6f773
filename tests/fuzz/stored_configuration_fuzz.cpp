// Stored configuration values and tool lists: any bytes decode to a value or a reason, and a
// decoded value encodes back to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto configuration = tarnwell::config::decode_configuration(bytes)) {
    const std::string again = tarnwell::config::encode_configuration(*configuration);
    if (bytes.substr(0, again.size()) != again) std::abort();
  }
  if (auto tools = tarnwell::config::decode_tools(bytes)) {
    const std::string again = tarnwell::config::encode_tools(*tools);
    if (bytes.substr(0, again.size()) != again) std::abort();
  }
  return 0;
}
