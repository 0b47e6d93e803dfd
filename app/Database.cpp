/*
 * Runs SQL on a SQLite handle and turns SQLite's result codes into bools, a three-way step result
 * and an optional message text. A connection prepares a statement, the statement gets its values
 * bound and is stepped, and its columns are read between steps. Statements share ownership of
 * their connection, so the handle is closed only after the last of them has been finalized. Error
 * texts come from that shared handle, so they have to be fetched before another call on it
 * replaces them. Transactions are ordinary BEGIN, COMMIT and ROLLBACK texts sent through the same
 * connection.
 */
#include "app/Database.h"

#include <cctype>

namespace db {
namespace {

void setError(std::string* error, sqlite3* handle) {
    if (error) *error = handle ? sqlite3_errmsg(handle) : "no database connection";
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// A null or empty tail counts as blank. A tail of "; " gives true, while "; DELETE" gives false at
// the D, and so does a trailing SQL comment.
bool onlyBlanksAndSemicolons(const char* tail) {
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
    return true;
}

}  // namespace

// --- Statement

Statement::Statement(std::shared_ptr<Connection> connection, sqlite3_stmt* stmt)
    : connection_(std::move(connection)), stmt_(stmt) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(std::move(other.connection_)), stmt_(other.stmt_) {
    // Only one object may finalize the statement, so the source gives up its pointer and tests
    // false from here on.
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement is finalized before connection_ is replaced below, because that
        // assignment may drop the last reference to the old connection.
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
        connection_ = std::move(other.connection_);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

bool Statement::bind(int index, const Value& value) {
    if (!stmt_) return false;
    // std::visit picks the overload for the alternative the value holds. Text and blobs are passed
    // with SQLITE_TRANSIENT, so SQLite takes its own copy and the value may be destroyed right
    // after the bind.
    struct Binder {
        sqlite3_stmt* s;
        int i;
        int operator()(Null) const { return sqlite3_bind_null(s, i); }
        int operator()(int64_t v) const { return sqlite3_bind_int64(s, i, v); }
        int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
        int operator()(const std::string& v) const {
            return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        int operator()(const Blob& v) const {
            // An empty vector may have a null data pointer, which SQLite would bind as NULL. The
            // "" keeps an empty blob distinct from NULL.
            return sqlite3_bind_blob64(s, i, v.empty() ? "" : static_cast<const void*>(v.data()), v.size(),
                                       SQLITE_TRANSIENT);
        }
    };
    return std::visit(Binder{stmt_, index}, value.get()) == SQLITE_OK;
}

bool Statement::bindAll(const Params& values) {
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1. Comparing the counts
    // first matters because a parameter left unbound would silently read as NULL.
    if (!stmt_ || sqlite3_bind_parameter_count(stmt_) != static_cast<int>(values.size())) return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!bind(static_cast<int>(i) + 1, values[i])) return false;
    return true;
}

// Busy, constraint and other failures all come out as Error; errorMessage() tells them apart.
Statement::Step Statement::step() {
    if (!stmt_) return Step::Error;
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW: return Step::Row;
        case SQLITE_DONE: return Step::Done;
        default: return Step::Error;
    }
}

bool Statement::run() {
    // Rows are discarded. The continue inside the switch applies to this loop, which ends only on
    // Done or Error.
    for (;;) {
        switch (step()) {
            case Step::Row: continue;
            case Step::Done: return true;
            case Step::Error: return false;
        }
    }
}

void Statement::reset() {
    // Rewinds the statement for another run. The bound values stay in place, since sqlite3_reset
    // does not clear them.
    if (stmt_) sqlite3_reset(stmt_);
}

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

bool Statement::columnIsNull(int column) const {
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// A NULL column reads as 0 here and in the other numeric readers, so ask columnIsNull() where the
// difference matters.
int64_t Statement::columnInt64(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

int Statement::columnInt(int column) const { return stmt_ ? sqlite3_column_int(stmt_, column) : 0; }

double Statement::columnDouble(int column) const { return stmt_ ? sqlite3_column_double(stmt_, column) : 0; }

std::string Statement::columnText(int column) const {
    if (!stmt_) return {};
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    // The size is asked after the text was fetched, since fetching may convert the column and
    // change its length. Using the byte count keeps embedded NUL characters.
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Blob Statement::columnBlob(int column) const {
    if (!stmt_) return {};
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as an
    // empty Blob.
    if (!data || size <= 0) return {};
    return Blob(data, data + size);
}

std::string Statement::errorMessage() const { return connection_ ? connection_->errorMessage() : std::string(); }

// --- Connection

std::shared_ptr<Connection> Connection::open(const std::string& path, int flags, std::string* error) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle and is copied before the close; without a handle the text comes from the result
        // code.
        setError(error, handle ? std::string(sqlite3_errmsg(handle)) : std::string(sqlite3_errstr(rc)));
        sqlite3_close_v2(handle);
        return nullptr;
    }
    sqlite3_extended_result_codes(handle, 1);
    // Key is a private type, which steers construction to open(). The shared_ptr is required
    // because prepare() and exec() call shared_from_this().
    return std::make_shared<Connection>(Key{}, handle);
}

Connection::~Connection() {
    // Statements hold the connection, so none is left unfinalized here.
    sqlite3_close_v2(db_);
}

Statement Connection::prepare(std::string_view sql, std::string* error) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed along, so the view needs no terminator. Only the first statement is
    // compiled: "SELECT 1; SELECT 2" yields the first SELECT.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
        setError(error, db_);
        sqlite3_finalize(stmt);
        return {};
    }
    // SQLite reports success with no statement when the text holds only blanks or comments.
    if (!stmt) {
        setError(error, "empty statement");
        return {};
    }
    return Statement(shared_from_this(), stmt);
}

Statement Connection::prepare(std::string_view sql, const Params& params, std::string* error) {
    Statement stmt = prepare(sql, error);
    if (!stmt) return stmt;
    if (!stmt.bindAll(params)) {
        setError(error, "statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt.handle())) +
                            " values, " + std::to_string(params.size()) + " given");
        return {};
    }
    return stmt;
}

bool Connection::exec(std::string_view sql, std::string* error) {
    const std::string text(sql);  // sqlite3_exec wants a NUL-terminated text
    char* message = nullptr;
    // Execution stops at the first failing statement. Earlier ones in the same text keep their
    // effect unless a transaction surrounds them.
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        setError(error, message ? std::string(message) : std::string(sqlite3_errstr(rc)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool Connection::exec(std::string_view sql, const Params& params, std::string* error) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
        setError(error, db_);
        sqlite3_finalize(raw);
        return false;
    }
    // From here the Statement owns the raw pointer, so each early return below finalizes it.
    Statement stmt(shared_from_this(), raw);
    if (!stmt) {
        setError(error, "empty statement");
        return false;
    }
    const char* end = sql.data() + sql.size();
    // The tail points into the caller's view, which may lack a terminator, hence the bounded copy.
    // The check comes before any step, so a refused text has changed nothing.
    if (tail && tail < end && !onlyBlanksAndSemicolons(std::string(tail, end).c_str())) {
        setError(error, "only one statement may take bound values");
        return false;
    }
    if (!stmt.bindAll(params)) {
        setError(error, "statement takes " + std::to_string(sqlite3_bind_parameter_count(raw)) + " values, " +
                            std::to_string(params.size()) + " given");
        return false;
    }
    if (!stmt.run()) {
        setError(error, db_);
        return false;
    }
    return true;
}

std::string Connection::errorMessage() const { return sqlite3_errmsg(db_); }

int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

// SQLite leaves autocommit mode while a transaction is open, so 0 means one is open.
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// --- Transaction

Transaction::Transaction(Connection& connection, std::string* error) : connection_(connection) {
    // SQLite does not nest BEGIN, so this fails when the connection already has a transaction
    // open. active_ then stays false, commit() answers "no transaction" and the destructor leaves
    // the outer transaction alone.
    active_ = connection_.exec("BEGIN", error);
}

Transaction::~Transaction() { rollback(); }

bool Transaction::commit(std::string* error) {
    if (!active_) {
        setError(error, "no transaction");
        return false;
    }
    if (!connection_.exec("COMMIT", error)) return false;  // still active: the destructor rolls back
    active_ = false;
    return true;
}

void Transaction::rollback() {
    if (!active_) return;
    // Cleared first, so a second call, such as the destructor after an explicit rollback, does
    // nothing.
    active_ = false;
    // A failed statement may already have ended the transaction; then there is nothing to undo.
    if (connection_.inTransaction()) connection_.exec("ROLLBACK");
}

}  // namespace db
