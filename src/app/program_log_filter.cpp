#include "app/program_log_filter.hpp"

#include "communicator/link_loader.hpp"

namespace tarnwell::app {

logger::Filter program_log_filter(std::string_view spec) {
  auto filter = logger::Filter::parse(spec);
  filter.set_default(logger::LevelFilter::Info);
  // gRPC's notes on its own workings, a few per fetch, only when asked for by name.
  filter.set_default_for(communicator::kGrpcLogTarget, logger::LevelFilter::Warn);
  return filter;
}

}  // namespace tarnwell::app
