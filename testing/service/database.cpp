/*
 * RAII wrappers over the SQLite C API. A Database owns one connection. A Statement prepares SQL on
 * that connection's handle, binds parameters by 1-based index, steps through rows and finalizes
 * itself. A Transaction opens a write transaction and rolls it back on destruction unless commit()
 * ran. Every failing SQLite call becomes a std::runtime_error carrying SQLite's message. A
 * Statement must not outlive the Database whose handle it was given.
 */
#include "database.h"

#include <stdexcept>

namespace refsvc {

namespace {
// Reads the connection's last error message, so it must run before any other call on that
// connection replaces it.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}
}  // namespace

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  // A length of -1 makes SQLite read the SQL up to its terminating NUL.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
    fail(db_, "prepare " + sql);
}

// Finalizing a null statement is a harmless no-op in SQLite.
Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's string may be destroyed
  // right after bind.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, Blob value) {
  sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  // Any code other than ROW or DONE throws, for example a constraint violation or a lock still
  // busy after the timeout.
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  // Reading the value as a blob returns its bytes verbatim, including embedded NULs. A NULL or
  // empty value gives an empty string.
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database::Database(const std::string& path) {
  // sqlite3_open can allocate a handle even when it fails, so that handle is closed before
  // throwing. The handle is null only when allocation itself failed.
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  // Waits up to 5000 ms for another connection's lock before a call reports SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sql: " + message);
  }
}

int Database::changes() const { return sqlite3_changes(db_); }

// IMMEDIATE takes the write lock at BEGIN, so later writes inside the transaction cannot fail on a
// lock upgrade.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      // Exceptions are swallowed because a throwing destructor during stack unwinding would
      // terminate the program.
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // done_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still tries a
  // ROLLBACK.
  done_ = true;
}

}  // namespace refsvc
