#pragma once

#include <string>

// Apple's own reason for a refused App Store request, from ipatool's
// output: the "CustomerMessage" of a metadata dump when there is one, else
// the tail of ipatool's plain error texts "received error: <reason>"
// (pkg/appstore/appstore_download.go) and "failed to purchase item with
// param '<param>': <reason>" (appstore_purchase.go). Empty when there is
// none. Never throws.
std::string appleReason(const std::string& text);
