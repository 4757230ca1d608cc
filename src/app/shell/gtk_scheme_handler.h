#pragma once

#include <webkit2/webkit2.h>

#include "app/bundle_scheme_handler.h"

// The page's private scheme.
inline constexpr const char* kPageScheme = "zezaduv58";
// The page's address.
inline constexpr const char* kPageAddress = "zezaduv58://app/index.html";

// Serves kPageScheme in the context from the handler's folder. The scheme is
// registered as secure and CORS-enabled so that module scripts load from it.
// The handler must outlive the context.
void registerBundleScheme(WebKitWebContext* context, const BundleSchemeHandler* handler);
