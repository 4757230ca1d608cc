// Ledger checks shared by the service tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

// The balance equals the seeded balance plus every entry that was not
// refunded, and each operation appears in the ledger once.
inline void expectLedgerConsistent(const nlohmann::json& ledger) {
  int64_t expected = ledger["seed_balance"].get<int64_t>();
  std::set<std::string> refs;
  for (const auto& e : ledger["entries"]) {
    if (e["state"] != "refunded") expected += e["amount"].get<int64_t>();
    EXPECT_TRUE(
        refs.insert(e["kind"].get<std::string>() + "/" + e["ref"].get<std::string>()).second)
        << "entry twice: " << e.dump();
  }
  EXPECT_EQ(ledger["balance"].get<int64_t>(), expected) << ledger.dump(1);
}
