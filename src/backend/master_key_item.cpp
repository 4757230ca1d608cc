/*
 * Defines the Secret Service schema and the lookup attributes that identify the master-key item,
 * plus the rule for when a fresh key may be generated.
 */
#include "backend/master_key_item.h"

const SecretSchema* masterKeySchema() {
  static const SecretSchema schema = {"ru.zezaduv58.desktop.MasterKey",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

GHashTable* masterKeyAttributes() {
  // Made without destroy functions because every key and value is a static string literal; unref
  // frees only the table.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"),
                      const_cast<char*>("ru.zezaduv58.desktop"));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>("ahdmfmp-znzhjj-vum"));
  return attrs;
}

bool mayCreateMasterKey(const MasterKeySearch& search) {
  // E.g. failed false, unreadableItem false and an empty key permit a new key; either flag set, or
  // a key present, forbids it.
  return !search.failed && !search.unreadableItem && search.key.empty();
}
