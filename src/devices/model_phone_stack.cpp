#include "devices/phone_stack.h"
#include "model/model.h"

void Model::reportPhoneStack(const JSON& deviceList) {
  const JSON facts = phoneStackFacts(phoneStackPlaces, deviceList);
  // Published only on a change: the device timer asks every few seconds.
  if (stateValue("phoneStack") != facts) set({{"phoneStack", facts}});
}
