#pragma once

#include "app/startup.h"

// Runs the application without a window: each line of standard input is one
// page message body, each message for the page is one line of compact JSON
// on standard output. Returns the process's exit status.
int runHeadless(AppGraph& graph);
