/*
 * Builds the channel map once, on first use, from each area's add function, then serves lookups
 * and registrations from that one map.
 */
#include "app/channel_table.h"

namespace {

ChannelTable buildTable() {
  ChannelTable table;
  addModelChannels(table);
  addAppChannels(table);
  addAppleChannels(table);
  addBackendChannels(table);
  addPlatformChannels(table);
  addDeviceChannels(table);
  addCarrierChannels(table);
  addCatalogChannels(table);
  addCabinetChannels(table);
  return table;
}

ChannelTable& table() {
  // The local static is initialised once even if threads race to it, as the language guarantees;
  // an area added later overwrites an earlier one on a shared name.
  static ChannelTable built = buildTable();
  return built;
}

}  // namespace

void registerChannel(const std::string& channel, ChannelHandler handler) {
  table()[channel] = std::move(handler);
}

const ChannelHandler* findChannel(const std::string& channel) {
  auto it = table().find(channel);
  return it == table().end() ? nullptr : &it->second;
}
