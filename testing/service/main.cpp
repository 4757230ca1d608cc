// zz-reference-service: a local stand-in for the service's server, used by
// tests and the demo run. Listens on loopback only.
#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "service.h"

namespace {

struct Options {
  std::string listen = "127.0.0.1";
  int port = 0;
  std::string db = ":memory:";
  std::string seed = ZZ_SERVICE_DEFAULT_SEED;
};

void usage() {
  std::cerr << "usage: zz-reference-service [--listen 127.0.0.1] [--port N] [--db FILE] "
               "[--seed FILE]\n";
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return false;
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (arg == "--listen")
      o.listen = value;
    else if (arg == "--port")
      o.port = std::stoi(value);
    else if (arg == "--db")
      o.db = value;
    else if (arg == "--seed")
      o.seed = value;
    else
      return false;
  }
  return o.port >= 0 && o.port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    if (!parse(argc, argv, options)) {
      usage();
      return 2;
    }
  } catch (const std::exception&) {
    usage();
    return 2;
  }
  if (!refsvc::isLoopback(options.listen)) {
    std::cerr << "zz-reference-service: refusing to listen on " << options.listen
              << " (loopback addresses only)\n";
    return 2;
  }

  // Signals are taken by one thread with sigwait; every other thread keeps
  // them blocked, so a stop never runs inside a signal handler.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    refsvc::Service service(refsvc::loadSeed(options.seed), options.db);
    int port = service.bind(options.listen, options.port);
    if (port <= 0) {
      std::cerr << "zz-reference-service: cannot listen on " << options.listen << ":"
                << options.port << "\n";
      return 1;
    }
    std::cout << service.baseUrl() << std::endl;

    std::thread waiter([&service, signals] {
      int received = 0;
      sigwait(&signals, &received);
      service.stop();
    });
    service.run();
    // run() also returns when the listener fails; wake the waiter then.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  } catch (const std::exception& e) {
    std::cerr << "zz-reference-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
