#include <sys/prctl.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "communicator/test_communicator/test_communicator.hpp"
#include "e2e/test_communicator_program/served_groups.hpp"

// tarnwell-test-communicator CA_CERTIFICATE_PATH: a communicator for end-to-end runs. Writes the
// certificate of a fresh CA to CA_CERTIFICATE_PATH, serves `served_groups()` on port 1337 of a
// loopback address of its own with a certificate from that CA, prints the address (the host name
// a user types) as one line on standard output, and serves until SIGTERM or SIGINT, or until
// its parent ends. Never installed.
int main(int argc, char** argv) {
  using namespace tarnwell::testing;
  if (argc != 2) {
    std::fputs("usage: tarnwell-test-communicator CA_CERTIFICATE_PATH\n", stderr);
    return 2;
  }
  // A test that dies must not leave its communicator holding the address.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Blocked before gRPC starts its threads, so that every thread leaves them to sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  CertificateAuthority ca("Tarnwell end-to-end CA");
  {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << ca.certificate_pem();
    if (!out.flush()) {
      std::fprintf(stderr, "tarnwell-test-communicator: cannot write %s\n", argv[1]);
      return 1;
    }
  }

  std::vector<quorvex::Group> groups;
  for (const auto& group : e2e::served_groups()) {
    groups.push_back(make_group(group.identifier, group.name, group.key_type));
  }
  std::string address;
  const auto communicator = start_on_communicator_port(ca, groups, address);
  if (communicator == nullptr) {
    std::fputs("tarnwell-test-communicator: no loopback address with port 1337 free\n", stderr);
    return 1;
  }
  std::printf("%s\n", address.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  return 0;
}
