#pragma once

#include <map>
#include <string>

// A flat dictionary of ASCII strings as a "bplist00" binary property list.
std::string binaryPlist(const std::map<std::string, std::string>& dict);

// The same dictionary as an XML property list.
std::string xmlPlist(const std::map<std::string, std::string>& dict);
