#pragma once

#include <string>

// Ids of the cloud cabinet (uploads and saved files) go into request paths:
// 1 to 40 characters, each a hexadecimal digit or "-".
bool isCabinetId(const std::string& id);
