// A small owner of SQLite's C API: a connection, its prepared statements with bound values,
// column reads and transactions. Every value reaches SQL as a bound parameter, never as text
// pasted into a statement; only table and column names are written into SQL.
//
// Connections are shared (std::shared_ptr): a statement keeps its connection alive, so a
// connection that its owner replaces (closed and reopened after a failure) stays valid for a
// reader still stepping a statement on it. SQLite's serialized threading mode (Debian's build)
// makes one connection usable from several threads; a statement belongs to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace db {

struct Null {
    friend bool operator==(Null, Null) { return true; }
};
using Blob = std::vector<uint8_t>;

// One bound value: NULL, integer, real, text or blob.
class Value {
public:
    Value() = default;
    Value(Null) {}
    Value(int v) : v_(int64_t{v}) {}
    Value(unsigned v) : v_(int64_t{v}) {}
    Value(long v) : v_(int64_t{v}) {}
    Value(long long v) : v_(int64_t{v}) {}
    Value(unsigned long v) : v_(static_cast<int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Blob v) : v_(std::move(v)) {}
    // Stored booleans are texts in this database ("yes"/"no"); say which you mean.
    Value(bool) = delete;

    bool isNull() const { return std::holds_alternative<Null>(v_); }
    const std::variant<Null, int64_t, double, std::string, Blob>& get() const { return v_; }
    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<Null, int64_t, double, std::string, Blob> v_;
};

using Params = std::vector<Value>;

class Connection;

class Statement {
public:
    enum class Step { Row, Done, Error };

    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    explicit operator bool() const { return stmt_ != nullptr; }

    // Binds `value` to the 1-based parameter `index`; answers whether SQLite took it.
    bool bind(int index, const Value& value);
    // Binds values to parameters 1, 2, ... in order; fails when the counts differ.
    bool bindAll(const Params& values);

    Step step();
    // Steps to the end; answers whether every step succeeded.
    bool run();
    void reset();

    int columnCount() const;
    bool columnIsNull(int column) const;
    int64_t columnInt64(int column) const;
    int columnInt(int column) const;
    double columnDouble(int column) const;
    // NULL reads as an empty text.
    std::string columnText(int column) const;
    Blob columnBlob(int column) const;

    // The connection's message for the last failure.
    std::string errorMessage() const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Connection;
    Statement(std::shared_ptr<Connection> connection, sqlite3_stmt* stmt);

    std::shared_ptr<Connection> connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection : public std::enable_shared_from_this<Connection> {
    struct Key {};

public:
    // Opens (by default creating) the file. On failure answers null and, when asked, SQLite's
    // message; the half-opened handle is closed.
    static std::shared_ptr<Connection> open(const std::string& path,
                                            int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                            std::string* error = nullptr);
    Connection(Key, sqlite3* handle) : db_(handle) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Prepares one statement. An empty Statement on failure (message in `error` when given).
    Statement prepare(std::string_view sql, std::string* error = nullptr);
    // Prepares and binds. Fails when the statement has a different number of parameters.
    Statement prepare(std::string_view sql, const Params& params, std::string* error = nullptr);

    // SQLite's one-shot execute: one or more statements separated by ";", no parameters, rows
    // ignored.
    bool exec(std::string_view sql, std::string* error = nullptr);
    // Exactly one statement with bound values, stepped to the end. Text after the statement
    // other than blanks and ";" is refused rather than silently ignored.
    bool exec(std::string_view sql, const Params& params, std::string* error = nullptr);

    std::string errorMessage() const;
    int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
public:
    explicit Transaction(Connection& connection, std::string* error = nullptr);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool active() const { return active_; }
    bool commit(std::string* error = nullptr);
    void rollback();

private:
    Connection& connection_;
    bool active_ = false;
};

// One statement with its bound values, for batches.
struct SqlStatement {
    std::string sql;
    Params params;
};

}  // namespace db
