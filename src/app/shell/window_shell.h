#pragma once

#include "app/startup.h"

// Runs the application in its window until the user quits. Returns the
// process's exit status; 1 when there is no display to open the window on.
int runWindow(AppGraph& graph, int& argc, char**& argv);
