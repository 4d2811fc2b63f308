#pragma once

#include <cstdio>
#include <functional>
#include <stop_token>

#include "cli/cli_options.h"

namespace varnelo::cli {

// Exit statuses of varnelo-collect.
inline constexpr int kExitDone = 0;
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDeclined = 3;
inline constexpr int kExitPagesFailed = 4;
inline constexpr int kExitInterrupted = 130;  // SIGINT (Ctrl-C)
inline constexpr int kExitTerminated = 143;   // SIGTERM

// Where the command talks to its user.
struct Console {
  std::FILE* err = stderr;  // progress, messages and the summary
  bool errIsTerminal = false;
  int answersFd = 0;  // where the rate-limit question's answers are read
};

// One collection as the options ask for it: the store opened or made, the
// output checked, the place search made for the hosts asked (with --resume,
// those kept with the collection unless the options name others), the run,
// the output written, the summary printed. stop ends the run as the window's
// Stop does. Returns the exit status.
// stopSignal tells afterwards which signal stopped the run (0: none), for the
// exit status.
int RunCollectCommand(CliOptions options, const Console& console, const std::stop_token& stop,
                      const std::function<int()>& stopSignal = {});

}  // namespace varnelo::cli
