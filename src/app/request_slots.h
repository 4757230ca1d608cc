#pragma once

#include <string>

// Paid requests that must not be asked for twice at once: a second install,
// cabinet save or cabinet fetch while one is queued or running would charge
// twice, so the bridge refuses it before it is queued, whatever the page
// does. Channels of one kind share one slot.
struct RequestSlot;

// The slot the channel occupies from the moment the bridge accepts it until
// its reply is handed over, or null when the channel may be asked freely.
const RequestSlot* requestSlot(const std::string& channel);

// Takes the slot; false when a request holding it is queued or running.
// Callable from any thread.
bool claimRequestSlot(const RequestSlot& slot);
void releaseRequestSlot(const RequestSlot& slot);

// The Russian refusal for a request whose slot is taken.
const char* requestSlotBusyMessage(const RequestSlot& slot);
