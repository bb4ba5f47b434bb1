// A thin wrapper of libpq, the client library of the PostgreSQL server: one connection,
// statements whose values always travel as parameters (PQexecParams), and the rows of a
// result as text. A failed statement throws PostgresError with the server's SQLSTATE, so
// that a caller tells a refusal of the server's privileges (42501) from other failures.
//
// Built without libpq (libpq-dev missing), Available() is false and Connect throws; the
// rest of the program does not need the server at all.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veska::postgres {

class PostgresError : public std::runtime_error {
 public:
  PostgresError(const std::string& message, std::string sqlstate)
      : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
  // The five-character SQLSTATE of the server's error; empty for a connection failure.
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

inline constexpr const char* kInsufficientPrivilege = "42501";

// A parameter of a statement: its text, or SQL NULL.
using Value = std::optional<std::string>;

struct Rows {
  std::vector<std::vector<Value>> rows;
  // The number of rows an INSERT, UPDATE or DELETE touched.
  long affected = 0;
};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement; $1, $2 ... in `sql` take `params` in order. Throws PostgresError.
  Rows Exec(const std::string& sql, const std::vector<Value>& params = {});
  // Runs statements without parameters, several separated by ';' (for fixed schema text
  // that holds no values). Throws PostgresError.
  void ExecScript(const std::string& sql);

  // The password as the server stores it (a SCRAM verifier), for CREATE ROLE; the
  // password itself never leaves this process.
  std::string EncryptPassword(const std::string& password, const std::string& role);

  // Where the connection went, as libpq reports it.
  std::string Host() const;
  std::string Port() const;
  std::string Database() const;
  std::string User() const;

 private:
  friend std::unique_ptr<Connection> Connect(const std::string&, const std::string&);
  explicit Connection(void* conn) : conn_(conn) {}
  void* conn_;  // PGconn
};

// Connects to `url` (a postgresql:// URL or key=value settings), reading passwords from
// `password_file` when it is not empty (else libpq's default, $PGPASSFILE or ~/.pgpass).
// A server that does not answer is given up after 10 s (the URL's connect_timeout
// otherwise). Throws PostgresError saying why it failed.
std::unique_ptr<Connection> Connect(const std::string& url, const std::string& password_file = "");

// False when the program was built without libpq.
bool Available();

}  // namespace veska::postgres
