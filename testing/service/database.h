// Thin SQLite wrapper: one connection, prepared statements, transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace refsvc {

// Blob wrapper so that binary data binds as a BLOB, not as TEXT.
struct Blob {
  std::string_view bytes;
};

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, const char* value) { return bind(index, std::string(value)); }
  Statement& bind(int index, Blob value);
  Statement& bind(int index, std::nullopt_t);

  template <typename... Args>
  Statement& bindAll(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Advances to the next row; false when done. Throws on errors.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql);
  int changes() const;

  template <typename... Args>
  void run(const std::string& sql, const Args&... args) {
    Statement st(db_, sql);
    st.bindAll(args...);
    st.run();
  }

  // First column of the first row, or nullopt when there is no row.
  template <typename... Args>
  std::optional<int64_t> integer(const std::string& sql, const Args&... args) {
    Statement st(db_, sql);
    st.bindAll(args...);
    if (!st.step() || st.isNull(0)) return std::nullopt;
    return st.integer(0);
  }

  template <typename... Args>
  std::optional<std::string> text(const std::string& sql, const Args&... args) {
    Statement st(db_, sql);
    st.bindAll(args...);
    if (!st.step() || st.isNull(0)) return std::nullopt;
    return st.text(0);
  }

  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Rolls back unless committed; nested use is not supported.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace refsvc
