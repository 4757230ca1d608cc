#include "app/channel_table.h"

namespace {

ChannelTable buildTable() {
  ChannelTable table;
  addModelChannels(table);
  addAppChannels(table);
  return table;
}

}  // namespace

const ChannelHandler* findChannel(const std::string& channel) {
  static const ChannelTable table = buildTable();
  auto it = table.find(channel);
  return it == table.end() ? nullptr : &it->second;
}
