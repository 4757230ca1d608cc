#pragma once

#include <string>

#include "app/startup.h"

// Runs the application in its window until the user quits: claims the data
// folder, builds the object graph (startApplication) and opens the window.
// Returns the process's exit status: 0 also when the window of an earlier
// start was brought to the front instead, 1 when there is no display to
// open the window on, kExitDataFolderBusy when another process without a
// window holds the data folder.
int runWindow(const std::string& resourcesDir, int& argc, char**& argv);
