/*
 * Keeps a bounded list per interface, ordered by the latest call, with one mutex for all of them;
 * readers get a copy.
 */
#include "api/seen_tools.hpp"

#include <algorithm>

namespace tarnwell::api {

void SeenTools::record(config::CryptographicInterface interface, std::string_view tool,
                       std::chrono::system_clock::time_point when) {
  if (tool.size() > kMaxNameBytes) return;
  const std::lock_guard guard(lock_);
  auto& entries = entries_[static_cast<std::size_t>(interface)];
  // Kept latest first: a name asked again moves to the front.
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const Entry& entry) { return entry.tool == tool; });
  if (found != entries.end()) {
    // Moves the found entry to the front and the ones before it back by one: A B C becomes C A B.
    std::rotate(entries.begin(), found, found + 1);
    // Threads may get the lock out of order, so an earlier `when` must not set the time back.
    entries.front().last_asked = std::max(entries.front().last_asked, when);
    return;
  }
  if (entries.size() == kPerInterface) entries.pop_back();
  entries.insert(entries.begin(), Entry{std::string(tool), when});
}

std::vector<SeenTools::Entry> SeenTools::list(config::CryptographicInterface interface) const {
  const std::lock_guard guard(lock_);
  return entries_[static_cast<std::size_t>(interface)];
}

}  // namespace tarnwell::api
