// varnelo-collect: the collection run from the command line.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/collect_command.h"
#include "cli/interrupt_watch.h"
#include "cli/system.h"
#include "web/web_global.h"

// The project's version comes from CMake (project(... VERSION ...)), so the
// package and the program never disagree.
#ifndef VARNELO_VERSION
#error "VARNELO_VERSION is set by cli/CMakeLists.txt"
#endif

int main(int argc, char** argv) {
  using namespace varnelo;
  using namespace varnelo::cli;

  // Before any thread starts, so that every thread leaves Ctrl-C and SIGTERM
  // to the one that waits for them.
  InterruptWatch::BlockStopSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The rate-limit question is asked only where someone can see and answer it.
  const bool canAsk = IsTerminal(stdin) && IsTerminal(stderr);
  const ParsedCommandLine parsed = ParseCommandLine(args, canAsk);
  switch (parsed.action) {
    case ParsedCommandLine::Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return kExitDone;
    case ParsedCommandLine::Action::kVersion:
      std::puts("varnelo-collect " VARNELO_VERSION);
      return kExitDone;
    case ParsedCommandLine::Action::kUsageError:
      std::fprintf(stderr, "varnelo-collect: %s (see varnelo-collect --help)\n",
                   parsed.error.c_str());
      if (parsed.showUsage) std::fprintf(stderr, "%s\n", kUsageLine);
      return kExitUsage;
    case ParsedCommandLine::Action::kRun:
      break;
  }

  const WebGlobal web;
  std::stop_source stop;
  InterruptWatch interrupts(stop);
  const Console console{
      .err = stderr, .errIsTerminal = IsTerminal(stderr), .answersFd = DescriptorOf(stdin)};
  // The place search is made by the command once it knows the hosts: with
  // --resume they may come from the store.
  return RunCollectCommand(parsed.options, console, stop.get_token(),
                           [&interrupts] { return interrupts.signal(); });
}
