#pragma once

// executableDir; kept for the code that includes this header.
#include "platform/folders.h"
