#include <libsecret/secret.h>

#include "backend/master_key_item.h"
#include "backend/protected_secret.h"
#include "platform/random_bytes.h"

namespace {

constexpr size_t kKeySize = 32;

// The service with an open session, or null when there is no reachable
// Secret Service on the session bus.
SecretService* connectService() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  return service;
}

// Every stored item of the key; secrets are loaded for the unlocked ones.
// Locked items are not unlocked: that would need an interactive prompt.
// Returns false when the search failed (items is then empty).
bool findItems(SecretService* service, GList*& items) {
  GHashTable* attrs = masterKeyAttributes();
  GError* error = nullptr;
  items = secret_service_search_sync(
      service, masterKeySchema(), attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(attrs);
  if (!error) return true;
  g_error_free(error);
  return false;
}

// The first stored key of the right length; notes items that may hold one
// but could not be read (locked, or their secret did not load).
MasterKeySearch examine(GList* items) {
  MasterKeySearch search;
  for (GList* it = items; it; it = it->next) {
    SecretItem* item = SECRET_ITEM(it->data);
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
      search.unreadableItem = true;
      continue;
    }
    gsize size = 0;
    const gchar* data = secret_value_get(value, &size);
    if (size == kKeySize && search.key.empty()) search.key.assign(data, data + size);
    secret_value_unref(value);
  }
  return search;
}

void deleteItems(GList* items) {
  for (GList* it = items; it; it = it->next) {
    GError* error = nullptr;
    secret_item_delete_sync(SECRET_ITEM(it->data), nullptr, &error);
    if (error) g_error_free(error);
  }
}

// The default collection when it exists and is unlocked.
SecretCollection* defaultCollection(SecretService* service) {
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) g_error_free(error);
  if (collection && secret_collection_get_locked(collection)) {
    g_object_unref(collection);
    return nullptr;
  }
  return collection;
}

bool addItem(SecretService* service, const std::vector<uint8_t>& key) {
  SecretCollection* collection = defaultCollection(service);
  if (!collection) return false;
  GHashTable* attrs = masterKeyAttributes();
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()),
                       "application/octet-stream");
  GError* error = nullptr;
  SecretItem* item = secret_item_create_sync(collection, masterKeySchema(), attrs, "Zezaduv58",
                                             value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  g_object_unref(collection);
  if (error) g_error_free(error);
  if (!item) return false;
  g_object_unref(item);
  return true;
}

}  // namespace

std::vector<uint8_t> keychainMasterKey(bool create) {
  SecretService* service = connectService();
  if (!service) return {};
  GList* items = nullptr;
  const bool searched = findItems(service, items);
  MasterKeySearch search = examine(items);
  search.failed = !searched;
  std::vector<uint8_t> key = search.key;
  // A failed search or an item we could not read (a locked keyring) may
  // hide a good key: replacing it would make every blob protected under it
  // unreadable, so the keyring then counts as unavailable.
  if (create && mayCreateMasterKey(search)) {
    key = randomBytes(kKeySize);
    if (key.size() == kKeySize) {
      deleteItems(items);
      if (!addItem(service, key)) key.clear();
    } else {
      key.clear();
    }
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  return key;
}
