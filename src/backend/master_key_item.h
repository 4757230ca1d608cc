#pragma once

#include <libsecret/secret.h>

#include <cstdint>
#include <vector>

// The Secret Service item that holds the master key: one schema and one
// service/account pair, shared by every reader and writer of the item.
const SecretSchema* masterKeySchema();

// A new table with the item's "service" and "account" attributes (static
// strings); the caller unrefs it.
GHashTable* masterKeyAttributes();

// What one search for the item found.
struct MasterKeySearch {
  // The search itself failed (the service answered with an error).
  bool failed = false;
  // Some item is locked, or its secret could not be read: it may hold the
  // good key.
  bool unreadableItem = false;
  // The stored 32-byte key; empty when none was found.
  std::vector<uint8_t> key;
};

// Whether a new key may be made after this search: only when the search
// worked and every item it found was readable and held no usable key. A new
// key beside an existing one would make everything protected under the old
// one unreadable.
bool mayCreateMasterKey(const MasterKeySearch& search);
