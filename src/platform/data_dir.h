#pragma once

// roamingDir and ensureDir; kept for the code that includes this header.
#include "platform/files.h"
#include "platform/folders.h"
