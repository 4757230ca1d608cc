#pragma once

#include <string>
#include <vector>

#include "phone_state.h"

// One run of a simulated tool: the name it was called by, its arguments
// and the phones as they were when it started.
struct Invocation {
  std::string tool;
  std::vector<std::string> args;
  PhoneState state;

  bool fault(const std::string& name) const { return state.hasFault(tool, name); }
};

int runGoIos(Invocation& call);
int runIdeviceId(Invocation& call);
int runIdeviceInfo(Invocation& call);
int runIdeviceInstaller(Invocation& call);

// Writes one line to stdout and flushes it, so that lines keep their order
// against stderr in a merged pipe.
void printLine(const std::string& line);
void printErrorLine(const std::string& line);
