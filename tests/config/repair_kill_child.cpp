// `repair_kill_child FOLDER STEP`: repairs the store in FOLDER and ends itself with SIGKILL as
// the repair is about to start step number STEP, as a power cut or a killed terminal would.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "config/store_repair.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int target = std::stoi(argv[2]);
  auto repaired = tarnwell::config::repair_store({argv[1]}, std::chrono::system_clock::now(),
                                                 [target](tarnwell::config::RepairStep step) {
                                                   if (static_cast<int>(step) == target)
                                                     ::kill(::getpid(), SIGKILL);
                                                 });
  return repaired ? 0 : 1;
}
