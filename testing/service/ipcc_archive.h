// Small carrier profile archives (".ipcc", a ZIP with stored entries),
// generated deterministically so their digests are stable across runs.
#pragma once

#include <string>

namespace refsvc {

std::string buildIpcc(const std::string& bundle, const std::string& build);

}  // namespace refsvc
