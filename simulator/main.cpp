// kestrum-sim: one simulated market with its fronts on 127.0.0.1.
//   kestrum-sim --data DIR --trade-port N --md-port N [--backoffice-port N] [--state FILE] [--tick-ms N]
//               [--seed N] [--trading-day YYYYMMDD] [--exchange-state FILE]
//               [--control-port N [--control-token FILE]] [--per-exchange-numbers]
// Prints "kestrum-sim ready trade=PORT md=PORT backoffice=PORT" (and
// " control=PORT control-token=FILE control-socket=PATH" with a control
// channel) once listening,
// runs until SIGINT or SIGTERM, then exits 0.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FramedServer.h"
#include "LargePageHeap.h"
#include "backoffice/BackOfficeServer.h"
#include "control/ControlChannel.h"
#include "front/SimServer.h"

namespace {

struct Args {
  std::string dataDir;
  int tradePort = 0;
  int mdPort = 0;
  int backofficePort = 0;
  std::string stateFile;  // default: DIR/backoffice-state.txt
  long tickMs = 500;
  unsigned long long seed = 1;
  std::string tradingDay;     // default: the data folder's
  std::string exchangeState;  // empty: the exchange keeps nothing
  int controlPort = -1;       // -1: no control channel
  std::string controlToken;   // empty: a file in a private folder of its own
  bool perExchangeNumbers = false;
  bool help = false;
};

const char kUsage[] =
    "usage: kestrum-sim --data DIR --trade-port N --md-port N [--backoffice-port N] [--state FILE]\n"
    "       [--tick-ms N] [--seed N] [--trading-day YYYYMMDD] [--exchange-state FILE]\n"
    "       [--control-port N [--control-token FILE]] [--per-exchange-numbers]\n"
    "  port 0 picks a free port; the fronts listen on 127.0.0.1 only\n"
    "  the control channel's token goes to FILE (mode 0600; default: a new folder in $TMPDIR or /tmp),\n"
    "    its socket (control-socket= on the ready line) into a new folder of the owner's alone\n"
    "  --per-exchange-numbers: each exchange numbers its orders (OrderSysID) on its own, as real\n"
    "    exchanges do, so one account can hold SHFE #N and DCE #N at once; a cancel by OrderSysID\n"
    "    must then name the ExchangeID too\n"
    "  --help: this text\n";

bool ParseNumber(const char* text, long long min, long long max, long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

bool ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    // Options without a value.
    if (opt == "--per-exchange-numbers") {
      args.perExchangeNumbers = true;
      continue;
    }
    if (opt == "--help" || opt == "-h") {
      args.help = true;
      return true;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kestrum-sim: %s needs a value\n", opt.c_str());
      return false;
    }
    const char* value = argv[++i];
    long long n = 0;
    if (opt == "--data") {
      args.dataDir = value;
    } else if (opt == "--trade-port" && ParseNumber(value, 0, 65535, n)) {
      args.tradePort = static_cast<int>(n);
    } else if (opt == "--md-port" && ParseNumber(value, 0, 65535, n)) {
      args.mdPort = static_cast<int>(n);
    } else if (opt == "--backoffice-port" && ParseNumber(value, 0, 65535, n)) {
      args.backofficePort = static_cast<int>(n);
    } else if (opt == "--state") {
      args.stateFile = value;
    } else if (opt == "--tick-ms" && ParseNumber(value, 1, 3600000, n)) {
      args.tickMs = static_cast<long>(n);
    } else if (opt == "--seed" && ParseNumber(value, 0, 0x7fffffffffffffffLL, n)) {
      args.seed = static_cast<unsigned long long>(n);
    } else if (opt == "--trading-day" && sim::IsTradingDayText(value)) {
      args.tradingDay = value;
    } else if (opt == "--exchange-state" && value[0] != '\0') {
      args.exchangeState = value;
    } else if (opt == "--control-port" && ParseNumber(value, 0, 65535, n)) {
      args.controlPort = static_cast<int>(n);
    } else if (opt == "--control-token" && value[0] != '\0') {
      args.controlToken = value;
    } else {
      std::fprintf(stderr, "kestrum-sim: bad option or value: %s %s\n", opt.c_str(), value);
      return false;
    }
  }
  if (args.dataDir.empty() && !args.help) {
    std::fprintf(stderr, "kestrum-sim: --data is required\n");
    return false;
  }
  if (!args.controlToken.empty() && args.controlPort < 0) {
    std::fprintf(stderr, "kestrum-sim: --control-token needs --control-port\n");
    return false;
  }
  return true;
}

// A folder only the owner may enter, for the token file when none is named.
std::string PrivateFolder(std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kestrum-sim-control-XXXXXX";
  if (mkdtemp(&path[0]) == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return std::string();
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // First thing, as the terminal does: the program may start itself once
  // more with glibc asked for large heap pages. Every order adds to the
  // book, and on a virtual machine the first touch of each fresh 4 KiB page
  // cost the exchange about half its time per order.
  // KESTRUM_LARGE_PAGE_HEAP=0 turns that off.
  largepages::RunAgainWithLargePageHeap(argv);
  Args args;
  if (!ParseArgs(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Block the stop signals before any thread starts, so that only the
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Every connection is a descriptor: the fronts can hold as many as the
  // soft limit allows, which is raised to the hard one before they open.
  const long descriptors = knet::RaiseDescriptorLimit();
  if (descriptors < 0)
    std::fprintf(stderr, "kestrum-sim: cannot read the descriptor limit (errno %d)\n", errno);
  else
    std::fprintf(stderr, "kestrum-sim: up to %ld open descriptors\n", descriptors);

  sim::SimServer::Config config;
  config.exchange.dataDir = args.dataDir;
  config.exchange.seed = args.seed;
  config.exchange.tradingDay = args.tradingDay;
  config.exchange.stateFile = args.exchangeState;
  config.exchange.perExchangeNumbers = args.perExchangeNumbers;
  config.exchange.tick = std::chrono::milliseconds(args.tickMs);
  config.tradePort = args.tradePort;
  config.mdPort = args.mdPort;

  std::string error;
  config.limits = sim::FrontLimits();
  if (!sim::LoadFrontLimits(args.dataDir + "/limits.txt", &config.limits, &error)) {
    std::fprintf(stderr, "kestrum-sim: %s\n", error.c_str());
    return 1;
  }
  // An account's market-data sessions are capped as its trade sessions are.
  config.md.sessionsPerAccount = static_cast<std::size_t>(config.limits.sessionsPerAccount);
  auto server = sim::SimServer::Start(config, &error);
  if (!server) {
    std::fprintf(stderr, "kestrum-sim: %s\n", error.c_str());
    return 1;
  }

  simbo::BackOfficeServer backoffice;
  const std::string backofficeData = args.dataDir + "/backoffice.txt";
  const std::string stateFile = args.stateFile.empty() ? args.dataDir + "/backoffice-state.txt" : args.stateFile;
  if (!backoffice.LoadData(backofficeData, &error) || !backoffice.UseStateFile(stateFile, &error)) {
    std::fprintf(stderr, "kestrum-sim: %s\n", error.c_str());
    return 1;
  }
  if (!backoffice.Open(args.backofficePort)) {
    std::fprintf(stderr, "kestrum-sim: back office cannot listen on port %d\n", args.backofficePort);
    return 1;
  }

  std::unique_ptr<sim::ControlChannel> control;
  std::string tokenFile = args.controlToken, tokenFolder, socketPath;
  sim::FileId tokenWritten;
  if (args.controlPort >= 0) {
    // The channel's socket lives in a folder only the owner may enter:
    // nobody else can reach it, nor fill its queue of connections.
    tokenFolder = PrivateFolder(&error);
    if (!tokenFolder.empty()) socketPath = tokenFolder + "/control.sock";
    if (tokenFile.empty() && !tokenFolder.empty()) tokenFile = tokenFolder + "/control-token";
    control = std::make_unique<sim::ControlChannel>(*server);
    if (!error.empty() || !control->Open(args.controlPort, socketPath, &error) ||
        !sim::WriteTokenFile(tokenFile, control->Token(), &error, &tokenWritten)) {
      std::fprintf(stderr, "kestrum-sim: %s\n", error.c_str());
      control.reset();
      if (!tokenFolder.empty()) rmdir(tokenFolder.c_str());
      return 1;
    }
  }

  std::string ready = "kestrum-sim ready";
  ready += " trade=" + std::to_string(server->TradePort());
  ready += " md=" + std::to_string(server->MdPort());
  ready += " backoffice=" + std::to_string(backoffice.Port());
  if (control)
    ready +=
        " control=" + std::to_string(control->Port()) + " control-token=" + tokenFile + " control-socket=" + socketPath;
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  control.reset();  // removes its socket
  if (!tokenFile.empty()) {
    // A stale token opens nothing, but leaves nothing behind either; a file
    // put at its path since is not ours to remove.
    sim::RemoveTokenFile(tokenFile, tokenWritten);
  }
  if (!tokenFolder.empty()) rmdir(tokenFolder.c_str());
  backoffice.Close();
  server.reset();
  return 0;
}
