/*
 * Exercises sealing secrets under a master key held in the desktop secret service.
 * keychainMasterKey reads the 32-byte key, or creates one when passed true, and dpapiProtect and
 * dpapiUnprotect seal and open strings under that key. Each TEST opens a PrivateKeyring, so every
 * read and write goes to a throwaway keyring. The helpers above reach the same item through
 * masterKeySchema and masterKeyAttributes to delete it, plant raw bytes or count copies without
 * going through the code under test. The cases pin the blob layout, the refusal of damaged blobs,
 * and when a missing, short or locked key may or may not be replaced.
 */
#include "backend/protected_secret.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "backend/master_key_item.h"
#include "errors/app_error.h"
#include "tests/support/private_keyring.h"

namespace {

// Each message is compared verbatim with AppError::what(). In the cases below, every failure to
// open a blob surfaces as the first message, and every attempt to seal while no keyring answers
// surfaces as the second.
const char* const kUnreadable =
    "Не удалось прочитать сохранённую сессию Apple ID из хранилища паролей.";
const char* const kKeyringUnavailable =
    "Хранилище паролей недоступно. Разблокируйте хранилище паролей рабочего стола (GNOME Keyring "
    "или KWallet) и попробуйте снова.";

// Removes the key item directly in the secret service, so the next read finds no key. An ASSERT
// inside a void helper only returns from the helper; it does not stop the calling test.
void deleteStoredKey() {
  GHashTable* attrs = masterKeyAttributes();
  ASSERT_TRUE(secret_password_clearv_sync(masterKeySchema(), attrs, nullptr, nullptr));
  g_hash_table_unref(attrs);
}

// Plants bytes of any length under the master key's schema and attributes, without going through
// keychainMasterKey, so a test can start from a malformed item.
void storeRawKey(const std::string& bytes) {
  GHashTable* attrs = masterKeyAttributes();
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  EXPECT_TRUE(secret_password_storev_binary_sync(
      masterKeySchema(), attrs, SECRET_COLLECTION_DEFAULT, "Zezaduv58", value, nullptr, nullptr));
  secret_value_unref(value);
  g_hash_table_unref(attrs);
}

// SECRET_SEARCH_ALL is needed because a default search returns at most one item, which would hide
// a duplicate key.
size_t storedItemCount() {
  GHashTable* attrs = masterKeyAttributes();
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  GList* items = secret_service_search_sync(service, masterKeySchema(), attrs, SECRET_SEARCH_ALL,
                                            nullptr, nullptr);
  const size_t count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(attrs);
  return count;
}

// Fails when fn returns normally. An exception of another type is not caught and ends the test.
template <typename Fn>
void expectError(Fn fn, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.kind, "error");
    EXPECT_FALSE(e.flag);
  }
}

TEST(ProtectedSecret, RoundTripAndBlobLayout) {
  PrivateKeyring keyring;
  // Reading with false never creates a key, so a fresh keyring yields an empty result.
  EXPECT_TRUE(keychainMasterKey(false).empty());
  const std::vector<uint8_t> key = keychainMasterKey(true);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(keychainMasterKey(false), key);
  EXPECT_EQ(keychainMasterKey(true), key);

  struct Case {
    std::string plain;
    size_t blobSize;
  };
  // Each blob is 4 magic bytes, then 16 bytes, then ciphertext padded to whole 16-byte blocks,
  // with a full extra block when the input is already aligned. Empty or 15 bytes give 4+16+16 =
  // 36, and 16 bytes give 4+16+32 = 52. The last string is built with an explicit length of 12, so
  // its leading zero byte is kept; its 12 bytes also pad to one block, giving 36.
  for (const Case& c : {Case{"", 36}, Case{std::string(15, 'a'), 36},
                        Case{std::string(16, 'b'), 52}, Case{std::string("\0\xff ключ", 12), 36}}) {
    SCOPED_TRACE(c.plain.size());
    const std::vector<uint8_t> blob = dpapiProtect(c.plain);
    ASSERT_EQ(blob.size(), c.blobSize);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "QMK1");
    EXPECT_EQ(dpapiUnprotect(blob), c.plain);
  }
  // A fresh IV every time.
  EXPECT_NE(dpapiProtect("same"), dpapiProtect("same"));
}

TEST(ProtectedSecret, ForeignOrDamagedBlobsAreRefused) {
  PrivateKeyring keyring;
  std::vector<uint8_t> good = dpapiProtect("storage key");
  // magicOnly keeps the header and the 16 bytes after it but no ciphertext. shortBlob is one byte
  // shorter than that. cutCipher breaks the block alignment, and flipping the last byte damages
  // the final padded block.
  std::vector<uint8_t> magicOnly(good.begin(), good.begin() + 20);
  std::vector<uint8_t> shortBlob(good.begin(), good.begin() + 19);
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[3] = '2';
  std::vector<uint8_t> cutCipher(good.begin(), good.end() - 1);
  std::vector<uint8_t> badPadding = good;
  badPadding.back() ^= 0x5a;
  // Every variant must fail with the same message rather than return altered plaintext.
  for (const auto* blob : {&shortBlob, &magicOnly, &wrongMagic, &cutCipher, &badPadding})
    expectError([&] { dpapiUnprotect(*blob); }, kUnreadable);
  EXPECT_EQ(dpapiUnprotect(good), "storage key");
}

TEST(ProtectedSecret, DeletedKeyIsNotRecreatedWhenReading) {
  PrivateKeyring keyring;
  const std::vector<uint8_t> blob = dpapiProtect("secret");
  // After the key is deleted, opening the old blob must fail without creating a new key, so the
  // keyring is still empty afterwards.
  deleteStoredKey();
  expectError([&] { dpapiUnprotect(blob); }, kUnreadable);
  EXPECT_TRUE(keychainMasterKey(false).empty());
  // Protecting again makes a new key, under which the old blob is unreadable.
  const std::vector<uint8_t> fresh = dpapiProtect("secret");
  EXPECT_EQ(dpapiUnprotect(fresh), "secret");
  expectError([&] { dpapiUnprotect(blob); }, kUnreadable);
}

TEST(ProtectedSecret, KeyOfWrongLengthIsReplacedOnlyWhenCreating) {
  PrivateKeyring keyring;
  // A 16-byte item is not a usable key. A read reports no key and leaves the item in place;
  // creating replaces it, so exactly one item remains.
  storeRawKey(std::string(16, 'k'));
  EXPECT_TRUE(keychainMasterKey(false).empty());
  const std::vector<uint8_t> key = keychainMasterKey(true);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(keychainMasterKey(false), key);
  EXPECT_EQ(storedItemCount(), 1u) << "the short key must be gone";
}

TEST(ProtectedSecret, LockedKeyringRefuses) {
  PrivateKeyring keyring;
  const std::vector<uint8_t> blob = dpapiProtect("secret");
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  // Locks the default collection, so the item holding the key still exists but cannot be read.
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
  g_list_free(objects);
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);

  // Even with create set, a locked keyring yields no key, and storedItemCount below shows that no
  // second item was added.
  EXPECT_TRUE(keychainMasterKey(true).empty());
  expectError([] { dpapiProtect("x"); }, kKeyringUnavailable);
  expectError([&] { dpapiUnprotect(blob); }, kUnreadable);
  EXPECT_EQ(storedItemCount(), 1u) << "the locked key must survive";
}

TEST(ProtectedSecret, AbsentKeyringRefuses) {
  PrivateKeyring bus{PrivateKeyring::BusOnly{}};
  // Drops the shared service connection left by earlier tests, so the next call has to find a
  // service again. The test expects none to answer.
  secret_service_disconnect();
  EXPECT_TRUE(keychainMasterKey(true).empty());
  expectError([] { dpapiProtect("x"); }, kKeyringUnavailable);
}

// A keyring that answered a search with an error, or showed an item it could
// not read, may hold the key: making a second one beside it would lose the
// saved Apple session. Only a search that worked and found nothing usable
// lets a key be made.
TEST(MasterKeySearch, ANewKeyOnlyAfterASearchThatWorkedAndFoundNone) {
  struct Case {
    const char* name;
    MasterKeySearch search;
    bool mayCreate;
  };
  // Fields are given by position: the first flag marks a failed search, the second a locked or
  // unreadable item, and the vector holds any key found.
  const Case cases[] = {
      {"nothing stored", {false, false, {}}, true},
      {"search failed", {true, false, {}}, false},
      {"locked or unreadable item", {false, true, {}}, false},
      {"key found", {false, false, std::vector<uint8_t>(32, 7)}, false},
      {"failed with unreadable item", {true, true, {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mayCreateMasterKey(c.search), c.mayCreate) << c.name;
}

}  // namespace
