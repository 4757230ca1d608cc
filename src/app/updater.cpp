/*
 * Gives fixed answers to the update channels: unsupported, nothing available, no restart.
 */
#include "app/updater.h"

#include "app/dispatcher.h"

JSON Updater::check() const {
  return {{"supported", false}, {"current", kAppVersion}, {"available", false}};
}

JSON Updater::install() { return {{"restarted", false}}; }
