#include "app/request_slots.h"

#include <array>
#include <atomic>
#include <string_view>

struct RequestSlot {
  std::array<std::string_view, 3> channels;
  const char* busyMessage;
  mutable std::atomic<bool> taken{false};
};

namespace {

// An app goes onto the phone one at a time (the model refuses a second one
// anyway, but only once the first has ended, when it can charge again).
RequestSlot g_slots[] = {
    {{"model:install", "model:installCatalog"}, "Установка уже идёт. Дождитесь её завершения.", {}},
    {{"model:saveIpaToCloud"}, "Сохранение в кабинет уже идёт. Дождитесь его завершения.", {}},
    {{"model:downloadSavedIpa", "model:installSavedIpa"},
     "Файл из кабинета уже скачивается. Дождитесь завершения.",
     {}},
};

}  // namespace

const RequestSlot* requestSlot(const std::string& channel) {
  for (const RequestSlot& slot : g_slots)
    for (std::string_view c : slot.channels)
      if (!c.empty() && c == channel) return &slot;
  return nullptr;
}

bool claimRequestSlot(const RequestSlot& slot) {
  bool expected = false;
  return slot.taken.compare_exchange_strong(expected, true);
}

void releaseRequestSlot(const RequestSlot& slot) { slot.taken = false; }

const char* requestSlotBusyMessage(const RequestSlot& slot) { return slot.busyMessage; }
