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

// Each area adds its channels to the table.
void addModelChannels(ChannelTable& table);
void addAppChannels(ChannelTable& table);
