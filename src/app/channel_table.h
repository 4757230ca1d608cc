#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/json.h"

// One page channel: takes the request's args, returns the reply's data.
// Failures are thrown (AppError or standard exceptions).
using ChannelHandler = std::function<JSON(const JSON& args)>;
using ChannelTable = std::map<std::string, ChannelHandler>;

// The handler of a channel, or null when the channel is unknown.
const ChannelHandler* findChannel(const std::string& channel);

// Adds or replaces one channel. Meant for start-up and tests: the table is
// not guarded, so nothing may call this while requests are being handled.
void registerChannel(const std::string& channel, ChannelHandler handler);

// Each area adds its channels to the table.
void addModelChannels(ChannelTable& table);
void addAppChannels(ChannelTable& table);
void addAppleChannels(ChannelTable& table);
void addBackendChannels(ChannelTable& table);
void addPlatformChannels(ChannelTable& table);
void addDeviceChannels(ChannelTable& table);
void addCarrierChannels(ChannelTable& table);
void addCatalogChannels(ChannelTable& table);
void addCabinetChannels(ChannelTable& table);
