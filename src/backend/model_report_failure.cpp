/*
 * Reports an install failure to the backend, naming the selected device. It does nothing without a
 * token, and it swallows any exception from the report call.
 */
#include "backend/backend.h"
#include "model/model.h"
#include "model/user_facing.h"
#include "platform/json_fields.h"

void Model::reportFailure(const std::string& stage, const std::string& appKey,
                          const std::string& appName, const std::string& appId,
                          const std::string& error) {
  if (backend.token().empty()) return;
  const std::string udid = stateString("selectedDeviceID");
  std::string deviceName;
  const JSON list = stateValue("devices");
  if (list.is_array())
    for (const JSON& device : list)
      if (stringAt(device, "id") == udid) {
        // deviceName stays empty when no device has the selected id or "devices" is not an array;
        // the report is still sent.
        deviceName = stringAt(device, "name");
        break;
      }
  try {
    // The error text goes through userFacing with kGenericFailure before it is sent.
    backend.reportInstallFailure({{"stage", stage},
                                  {"app_key", appKey},
                                  {"app_name", appName},
                                  {"app_id", appId},
                                  {"device_name", deviceName},
                                  {"device_udid", udid},
                                  {"error", userFacing(error, kGenericFailure)}});
  } catch (...) {
    // A lost report never changes what the user sees.
  }
}
