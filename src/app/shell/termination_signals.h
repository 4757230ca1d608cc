#pragma once

class PageShell;

// SIGTERM, SIGINT and SIGHUP start the shell's normal termination on the
// main loop (running tools are ended, the process then exits), instead of
// ending the process at once and leaving its tools running.
void terminateOnSignals(PageShell& shell);
