// One prepared SQLite statement, finalized when it goes out of scope.
// Rows are stepped forward; column values are read in place, so a query of
// tens of thousands of rows can be walked without copying every text.
#pragma once

#include "catalogue/SqlValue.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace drovik {

class Statement {
public:
    // Compiles sql, which must hold one statement; throws DatabaseError.
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    void Bind(int index, const SqlValue& value);
    // Binds the text without copying it: it must stay valid until the next
    // Step, Reset or Bind.
    void BindTextView(int index, std::string_view text);
    void BindAll(const SqlParams& params);
    [[nodiscard]] int ParameterCount() const;

    // True while a row is ready; false when the statement has run to its end.
    // Throws DatabaseError with the statement text and the engine's message.
    [[nodiscard]] bool Step();
    // Runs the statement to its end, ignoring any rows.
    void Run();
    // Makes the statement ready to run again; bindings stay unless cleared.
    void Reset();
    void ClearBindings();

    [[nodiscard]] int ColumnCount() const;
    [[nodiscard]] std::string ColumnName(int column) const;
    [[nodiscard]] bool IsNull(int column) const;
    // A floating-point value, whose text form may not read back as itself.
    [[nodiscard]] bool IsReal(int column) const;
    // Valid until the next Step, Reset or finalization.
    [[nodiscard]] std::string_view TextView(int column) const;
    [[nodiscard]] std::string Text(int column) const { return std::string(TextView(column)); }
    [[nodiscard]] std::int64_t Int(int column) const;

    [[nodiscard]] std::string Sql() const;

private:
    [[noreturn]] void Fail(int code) const;

    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace drovik
