/*
 * Wraps one sqlite3_stmt for its whole life. The constructor compiles exactly one statement, or
 * throws; the destructor and move assignment finalize it, and a move leaves the source empty.
 * Callers bind parameters, either copied through Bind and BindAll or borrowed through
 * BindTextView, then call Step until it returns false (or call Run) and read columns while a row
 * is ready. Reset makes the statement ready to run again. Every engine error from binding or
 * stepping goes through Fail, which resets the statement and throws DatabaseError carrying the SQL
 * text.
 */
#include "catalogue/Statement.h"

#include "base/Error.h"

#include <sqlite3.h>

#include <utility>

namespace drovik {

namespace {

// Merges several lambdas into one visitor, so std::visit in Bind picks the lambda that matches the
// alternative SqlValue holds.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql)
{
    if (!db)
        throw Error("The catalogue is not open");
    const char* tail = nullptr;
    // The length is passed explicitly, so sql does not need a terminating null.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        // Finalizing a null handle is a no-op in SQLite, so this is harmless when prepare produced
        // no statement.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DatabaseError(std::string(sql), sqlite3_errmsg(db));
    }
    // Text that holds only blanks or SQL comments compiles with SQLITE_OK but yields no statement.
    if (!stmt_)
        throw DatabaseError(std::string(sql), "not an SQL statement");
    // A second statement in the text would silently never run.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        // Only blanks and semicolons may follow the first statement. Any other character,
        // including the start of a trailing SQL comment, counts as a second statement.
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw DatabaseError(std::string(sql), "only one statement can be prepared at a time");
        }
    }
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

// The source is left null, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement this object held is finalized before it takes the other's.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void Statement::Bind(int index, const SqlValue& value)
{
    // Each lambda returns the engine's result code, and std::visit passes that code back as rc.
    int rc =
        std::visit(Overloaded{
                       [&](std::monostate) { return sqlite3_bind_null(stmt_, index); },
                       [&](std::int64_t v) { return sqlite3_bind_int64(stmt_, index, v); },
                       [&](const std::string& v) {
                           // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string
                           // may go away right after the call.
                           return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                       },
                   },
                   value);
    if (rc != SQLITE_OK)
        Fail(rc);
}

void Statement::BindTextView(int index, std::string_view text)
{
    // A null pointer would bind NULL; an empty view must stay the empty text.
    static const char empty[] = "";
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which is why the header
    // requires the text to outlive the binding.
    int rc =
        sqlite3_bind_text64(stmt_, index, text.empty() ? empty : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        Fail(rc);
}

void Statement::BindAll(const SqlParams& params)
{
    // The count is checked before anything is bound, so a mismatch leaves the earlier bindings
    // untouched.
    if (static_cast<int>(params.size()) != ParameterCount())
        throw DatabaseError(Sql(), "expected " + std::to_string(ParameterCount()) + " values, got "
                                       + std::to_string(params.size()));
    // Element i goes to parameter i + 1, because SQLite numbers parameters from 1.
    for (std::size_t i = 0; i < params.size(); ++i)
        Bind(static_cast<int>(i + 1), params[i]);
}

int Statement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(stmt_);
}

bool Statement::Step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any result other than a row or done, such as SQLITE_BUSY or a constraint failure, ends here.
    // Fail never returns.
    Fail(rc);
}

void Statement::Run()
{
    // Rows are discarded; an error still throws from Step.
    while (Step()) {}
}

void Statement::Reset()
{
    sqlite3_reset(stmt_);
}

void Statement::ClearBindings()
{
    sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const
{
    return sqlite3_column_count(stmt_);
}

std::string Statement::ColumnName(int column) const
{
    const char* name = sqlite3_column_name(stmt_, column);
    // A null name becomes an empty string.
    return name ? name : "";
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool Statement::IsReal(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_FLOAT;
}

std::string_view Statement::TextView(int column) const
{
    // Text is fetched before the byte count so that the count measures the text form. For an
    // integer 42 this gives "42" and 2 bytes. A NULL column gives a null pointer and so an empty
    // view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text)
        return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::int64_t Statement::Int(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Sql() const
{
    const char* sql = sqlite3_sql(stmt_);
    // Returns an empty string when there is no statement text.
    return sql ? sql : "";
}

void Statement::Fail(int code) const
{
    // The engine's own message for the connection is preferred; without a connection the generic
    // text for the code is used.
    sqlite3* db = sqlite3_db_handle(stmt_);
    // A failed step leaves the statement needing a reset before it can be reused.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // The reset happens before the throw, so a caller that catches the error can run the statement
    // again.
    sqlite3_reset(stmt_);
    throw DatabaseError(Sql(), message);
}

} // namespace drovik
