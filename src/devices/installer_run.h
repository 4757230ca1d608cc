#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process_runner.h"

class Devices;

// One package (app or carrier profile) through ideviceinstaller, in the
// syntax the installed version accepts: "-i FILE" (1.1, Debian 12) first,
// "install FILE" (1.2 and later) when that is refused as unknown syntax.
// The result is the run that counted: a refused syntax's usage text is
// dropped, so it never reaches the user's message.
ProcResult runInstaller(const Devices& devices, const std::string& installer,
                        const std::vector<std::string>& base, const std::string& file,
                        int32_t timeoutMs);

// The run installed the package: exit 0 is not enough, because
// ideviceinstaller exits 0 after a failed transfer and when the phone is
// unplugged mid-install ("Device removed").
bool installerSucceeded(const ProcResult& run);
