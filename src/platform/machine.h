#pragma once

#include <string>

// The name the service shows for this computer: the pretty host name, else
// the host name, else "Mac".
std::string computerName();

// The choice computerName makes from the names the system gave.
std::string computerNameFrom(const std::string& prettyName, const std::string& hostName);

// The platform the service's contract expects from this client: "mac".
std::string platformTag();
