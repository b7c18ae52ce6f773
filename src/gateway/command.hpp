#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json.hpp"
#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "gateway/argument.hpp"
#include "gateway/reply.hpp"

namespace tarnwell::gateway {

// Runs one call of a command on a worker thread: decodes `args`, runs the command with `state`
// and answers through `reply` (now, or later through a shared copy). May throw; the gateway then
// answers for it.
using Handler =
    std::function<void(const json::Json& args, const commands::State& state, Reply& reply)>;

// One row of a command table.
struct Command {
  std::string name;
  Handler run;
};

// "command {} missing required key {}"
std::string missing_key(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {} failed: internal error": the answer to a command that threw.
std::string internal_error(std::string_view command);

namespace detail {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t kCount = sizeof...(P);
};
template <class R, class... P>
struct Signature<R (*)(P...) noexcept> : Signature<R (*)(P...)> {};

template <class Sig, std::size_t FromEnd>
using ParamFromEnd =
    std::remove_cvref_t<std::tuple_element_t<Sig::kCount - FromEnd, typename Sig::Params>>;

// Answers through a Responder it calls later, instead of returning the Answer.
template <class Sig>
constexpr bool is_async() {
  if constexpr (Sig::kCount >= 2 && std::is_void_v<typename Sig::Result>) {
    return std::is_same_v<ParamFromEnd<Sig, 1>, commands::Responder> &&
           std::is_same_v<ParamFromEnd<Sig, 2>, commands::State>;
  } else {
    return false;
  }
}

template <class Sig>
constexpr bool is_sync() {
  if constexpr (Sig::kCount >= 1 && std::is_same_v<typename Sig::Result, commands::Answer>) {
    return std::is_same_v<ParamFromEnd<Sig, 1>, commands::State>;
  } else {
    return false;
  }
}

// Decodes the argument under `key` into `out`; on failure fills `failure` with the whole
// "invalid args" answer.
template <class T>
bool decode(std::optional<T>& out, std::string_view command, std::string_view key,
            const json::Json& args, std::string& failure) {
  using Reader = gateway::Reader<T>;
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (found == args.end()) {
    if constexpr (Reader::kOptional) {
      out.emplace();
      return true;
    } else {
      failure = invalid_args(key, command, missing_key(command, key));
      return false;
    }
  }
  auto value = Reader::read(*found);
  if (!value.has_value()) {
    failure = invalid_args(key, command, value.error());
    return false;
  }
  out.emplace(std::move(*value));
  return true;
}

template <auto Fn, std::size_t... I>
void run(const std::string& command, const std::array<std::string, sizeof...(I)>& keys,
         const json::Json& args, const commands::State& state, Reply& reply,
         std::index_sequence<I...>) {
  using Sig = Signature<decltype(Fn)>;
  std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<I, typename Sig::Params>>>...>
      decoded;
  std::string failure;
  // The fold stops at the first failing argument: later ones are not looked at.
  if (!(decode(std::get<I>(decoded), command, keys[I], args, failure) && ...)) {
    reply(std::unexpected(std::move(failure)));
    return;
  }
  if constexpr (is_async<Sig>()) {
    commands::Responder done = std::move(reply).share();
    try {
      Fn(std::move(*std::get<I>(decoded))..., state, done);
    } catch (...) {
      done(std::unexpected(internal_error(command)));
      throw;
    }
  } else {
    reply(Fn(std::move(*std::get<I>(decoded))..., state));
  }
}

}  // namespace detail

// The table row of command `name` run by `Fn`, with one JSON key per argument in decoding order.
// `Fn` takes its arguments, then `const commands::State&`, and either returns the Answer, or takes
// a final `Responder` that it calls exactly once, later, from any thread (returning void at once,
// holding no worker thread while it waits).
template <auto Fn, class... Keys>
Command command(std::string name, Keys... keys) {
  using Sig = detail::Signature<decltype(Fn)>;
  constexpr bool async = detail::is_async<Sig>();
  static_assert(
      async || detail::is_sync<Sig>(),
      "a command takes its arguments, then const commands::State&, and returns commands::Answer or "
      "takes a final commands::Responder");
  constexpr std::size_t count = Sig::kCount - (async ? 2 : 1);
  static_assert(sizeof...(Keys) == count, "one JSON key per command argument");
  std::array<std::string, count> key_names{std::string(keys)...};
  std::string command_name = name;
  return Command{std::move(name),
                 [command_name = std::move(command_name), key_names = std::move(key_names)](
                     const json::Json& args, const commands::State& state, Reply& reply) {
                   detail::run<Fn>(command_name, key_names, args, state, reply,
                                   std::make_index_sequence<count>{});
                 }};
}

}  // namespace tarnwell::gateway
