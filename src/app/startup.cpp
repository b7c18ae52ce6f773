#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/controller_server.hpp"
#include "app/fatal.hpp"
#include "app/file_limit.hpp"
#include "app/program_log_filter.hpp"
#include "base/debug_form.hpp"
#include "base/filesystem.hpp"
#include "base/logger.hpp"
#include "base/private_modes.hpp"
#include "config/key_value_controller_repo.hpp"
#include "process/linux_process_executor.hpp"
#include "process/process_manager.hpp"

namespace tarnwell::app {

namespace {

// The step that mends `error`, where one is known.
std::string fix_for(const filesystem::FilesystemError& error) {
  switch (error.kind()) {
    case filesystem::FilesystemError::Kind::HomeDirectoryError:
      return "Start Tarnwell with HOME set to the absolute path of your home folder.";
    case filesystem::FilesystemError::Kind::NotARegularFile:
      return fmt::format("Move {} out of the way; Tarnwell then starts a new one.",
                         error.path().string());
    case filesystem::FilesystemError::Kind::IoError:
      break;
  }
  return {};
}

// Says once what start-up made private, and what it could not.
void log_narrowed_modes(const std::filesystem::path& folder,
                        const filesystem::NarrowedModes& narrowed) {
  if (!narrowed.narrowed.empty()) {
    const auto home = folder.parent_path();
    constexpr std::size_t kNamed = 20;
    std::string names;
    for (std::size_t i = 0; i < narrowed.narrowed.size() && i < kNamed; ++i) {
      names += (i ? ", " : "") + narrowed.narrowed[i].lexically_relative(home).string();
    }
    if (narrowed.narrowed.size() > kNamed) {
      names += fmt::format(" and {} more", narrowed.narrowed.size() - kNamed);
    }
    logger::warn(kLogTarget,
                 "Other users could read or change {} of Tarnwell's files and folders in {}; "
                 "they are now private to this user: {}",
                 narrowed.narrowed.size(), home.string(), names);
  }
  for (const auto& failure : narrowed.failures) {
    logger::warn(kLogTarget, "Couldn't make a file or folder private to this user: {}",
                 failure.display());
  }
}

}  // namespace

Backend start_backend() {
  raise_file_limit();
  const filesystem::FileSystem fs;
  if (auto made = fs.ensure_controller_directory_structure_exists(); !made) {
    fatal("Couldn't create controller directory structure", debug_form::debug(made.error()),
          fix_for(made.error()));
  }
  // Files that an earlier version or another umask left readable to everyone.
  const auto controller_folder = fs.get_controller_directory();
  const auto narrowed = filesystem::narrow_modes(controller_folder.value_or(""));

  const char* spec = std::getenv(logger::kFilterVariable);
  auto filter = program_log_filter(spec ? spec : "");
  // Opened here, written only once the store is held: a second instance, which fails at the
  // store, must not write into the running one's log.
  auto log_file = fs.get_log_file();
  if (!log_file) {
    fatal("Couldn't initialize logger", debug_form::debug(log_file.error()),
          fix_for(log_file.error()));
  }

  auto controller_directory = fs.get_controller_directory();
  if (!controller_directory) {
    fatal("Couldn't get DB path", debug_form::debug(controller_directory.error()));
  }
  const auto folder = *controller_directory / kStoreName;
  // Every record is read, checksums verified, before anything runs on the store: damage found
  // later would fail each call instead.
  auto store = config::open_checked_store({folder, nullptr});
  auto repo = store ? config::KeyValueControllerRepo::open(std::move(*store))
                    : std::unexpected(std::move(store.error()));
  if (!repo && repo.error().damaged) {
    fatal(fmt::format("The configuration store in {} is damaged and was left as it is; run "
                      "`tarnwell --repair-store` to copy it aside and keep what it still holds",
                      folder.string()),
          debug_form::debug(repo.error().message));
  }
  if (!repo && repo.error().held) {
    // A Tarnwell that no session bus let this start hand over to, or another program of the
    // store's (tarnwell-dev, a repair under way): which one, the lock does not tell.
    fmt::print(stderr,
               "The configuration store in {} is held by another program: a Tarnwell that this "
               "start cannot reach without a session bus (use its tray icon or window), or "
               "tarnwell-dev or `tarnwell --repair-store` (end it, then start Tarnwell again)\n",
               folder.string());
    std::exit(kAlreadyRunningExitStatus);
  }
  if (!repo) {
    fatal("Couldn't open the configuration store", debug_form::debug(repo.error().message));
  }
  logger::install(std::move(filter), std::move(*log_file));
  log_narrowed_modes(*controller_directory, narrowed);

  std::shared_ptr<config::ControllerRepo> repo_handle = std::move(*repo);
  // Its group record lets this start end what an earlier, killed run left of its emulators.
  auto process_manager = std::make_shared<process::ProcessManager>(
      std::make_unique<process::LinuxProcessExecutor>(),
      process::SupervisionOptions{*controller_directory / kEmulatorGroupsName, {}});

  auto seen_tools = std::make_shared<api::SeenTools>();
  Backend backend{commands::State{repo_handle, std::move(process_manager), fs, seen_tools},
                  std::make_shared<api::SharedState>()};
  backend.controller_state->state = api::State{repo_handle, fs, seen_tools};
  return backend;
}

}  // namespace tarnwell::app
