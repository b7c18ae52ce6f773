/*
 * Stores, reads and removes the configuration of an (interface, tool) pair through the state's
 * repository, converting between the page's record and the internal one on the way. Storing
 * converts first, so a bad group id is turned down before the repository is called. Failures are
 * logged through one helper, and storing and removing add a second line with a reason where there
 * is one. The debug lines are guarded, so their arguments are not built when the level is off.
 */
#include "commands/interface_configuration.hpp"

#include <string>

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "config/configuration_conversion.hpp"
#include "config/controller_repo_error.hpp"

namespace tarnwell::commands {
namespace {

using config::FrontEndInterfaceConfiguration;
using debug_form::debug;

// The debug forms cost more than the repository call itself: build them only when written.
bool debugging() { return logger::enabled(logger::Level::Debug, kInterfaceConfigurationLogTarget); }

// A template because two unrelated error types pass through here: the group id's conversion error
// and the repository's own.
template <class Error>
void log_failure(const Error& error) {
  logger::error(kInterfaceConfigurationLogTarget, "{}", debug(error));
}

// The fixed text, and on the next line what a person can do when the repository says.
std::string failure(const char* text, const config::ControllerRepoError& error) {
  // An empty reason means there is nothing useful to tell a person, so the text stays a single
  // line without a trailing line feed.
  if (error.reason().empty()) return text;
  return std::string(text) + "\n" + error.reason();
}

// Why `selected_group` is no group id, for a person.
std::string group_id_reason(config::InvalidSelectedGroup error, std::string_view selected_group) {
  // The id is quoted in its debug form because it is text from the page. For example, 0x123 is
  // shown back with the sentence about an odd number of digits, as its three digits do not make
  // whole bytes.
  const std::string quoted = debug(selected_group);
  switch (error) {
    case config::InvalidSelectedGroup::TooShort:
    case config::InvalidSelectedGroup::SplitCharacter:
      return fmt::format("The group id {} does not start with 0x.", quoted);
    case config::InvalidSelectedGroup::OddLength:
      return fmt::format(
          "The group id {} has an odd number of hexadecimal digits; every byte takes two.", quoted);
    case config::InvalidSelectedGroup::NotHexadecimal:
      return fmt::format("The group id {} holds a character that is not a hexadecimal digit.",
                         quoted);
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when a new enumerator lacks its sentence.
  return {};
}

}  // namespace

Answer set_interface_configuration(config::CryptographicInterface interface, config::Tool tool,
                                   FrontEndInterfaceConfiguration configuration,
                                   const State& state) {
  if (debugging()) {
    logger::debug(kInterfaceConfigurationLogTarget,
                  "Command set_interface_configuration for interface '{}' and tool '{}' and "
                  "configuration: {}",
                  debug(interface), debug(tool), debug(configuration));
  }
  // Copied before `configuration` is moved into the conversion, since the error message below
  // still has to quote the id as the page sent it.
  const std::string selected_group = configuration.selectedGroup;
  auto stored = config::to_internal(std::move(configuration));
  if (!stored.has_value()) {
    log_failure(stored.error());
    return std::unexpected(std::string("Could not store interface configuration\n") +
                           group_id_reason(stored.error(), selected_group));
  }
  auto saved =
      state.controller_repo->set_interface_configuration(std::move(*stored), interface, tool);
  if (!saved.has_value()) {
    log_failure(saved.error());
    return std::unexpected(failure("Could not store interface configuration", saved.error()));
  }
  // Written only after a successful save. With debug logging on, a first line that is followed by
  // an error line in place of this one marks a call that failed.
  if (debugging()) {
    logger::debug(kInterfaceConfigurationLogTarget,
                  "Command set_interface_configuration for {} and {}", debug(interface),
                  debug(tool));
  }
  return json::Json(nullptr);
}

Answer get_interface_configuration(config::CryptographicInterface interface, config::Tool tool,
                                   const State& state) {
  auto found = state.controller_repo->get_interface_configuration(interface, tool);
  // Only a repository error fails the command. A pair with nothing stored comes back as an empty
  // optional, passes this check and ends as the answer null.
  if (!found.has_value()) {
    log_failure(found.error());
    return std::unexpected("Could not get interface configuration");
  }
  // Kept as an optional so that the debug line below can also show that nothing was found. The
  // stored value is moved out of `found`, which must not be read for its content afterwards.
  std::optional<FrontEndInterfaceConfiguration> result;
  if (found->has_value()) result = config::to_frontend(std::move(**found));
  if (debugging()) {
    logger::debug(
        kInterfaceConfigurationLogTarget,
        "Command get_interface_configuration for interface '{}' and tool '{}', returning {}",
        debug(interface), debug(tool), debug(result));
  }
  if (!result.has_value()) return json::Json(nullptr);
  return config::to_json(*result);
}

Answer remove_interface_configuration(config::CryptographicInterface interface, config::Tool tool,
                                      const State& state) {
  if (debugging()) {
    logger::debug(kInterfaceConfigurationLogTarget,
                  "Command remove_interface_configuration for interface '{}' and tool '{}'",
                  debug(interface), debug(tool));
  }
  // Success is answered with null whatever was stored before; the repository's result is checked
  // for an error and nothing else.
  auto removed = state.controller_repo->remove_interface_configuration(interface, tool);
  if (!removed.has_value()) {
    log_failure(removed.error());
    return std::unexpected(failure("Could not get interface configuration", removed.error()));
  }
  return json::Json(nullptr);
}

}  // namespace tarnwell::commands
