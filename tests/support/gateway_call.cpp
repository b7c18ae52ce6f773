/*
 * Turns the gateway's callback-style invoke into a blocking call for tests, and parses their JSON
 * literals.
 */
#include "support/gateway_call.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace tarnwell::testing {

commands::Answer call(gateway::Gateway& gateway, std::string_view command, json::Json args) {
  // Shared with the callback, so that an answer arriving after the 60 s wait still finds a live
  // promise.
  auto answer = std::make_shared<std::promise<commands::Answer>>();
  auto settled = answer->get_future();
  gateway.invoke(command, std::move(args),
                 [answer](commands::Answer a) { answer->set_value(std::move(a)); });
  if (settled.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to " << command;
    return std::unexpected("no answer");
  }
  return settled.get();
}

json::Json json_of(std::string_view text) { return json::parse_strict(text).value(); }

}  // namespace tarnwell::testing
