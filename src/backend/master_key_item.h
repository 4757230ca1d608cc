#pragma once

#include <libsecret/secret.h>

// The Secret Service item that holds the master key: one schema and one
// service/account pair, shared by every reader and writer of the item.
const SecretSchema* masterKeySchema();

// A new table with the item's "service" and "account" attributes (static
// strings); the caller unrefs it.
GHashTable* masterKeyAttributes();
