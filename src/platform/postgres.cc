/*
 * Runs SQL over one libpq connection and copies what comes back into plain C++ values. Connect
 * opens the connection and wraps it in a Connection, whose destructor closes it. Exec and
 * ExecScript hand the raw PGresult to Result, whose constructor throws PostgresError on failure,
 * so the code after it deals with successes only. Exec then copies the cells into Rows, which
 * stays usable after the PGresult is freed. A second set of definitions at the end takes the place
 * of all this when libpq is absent.
 */
#include "platform/postgres.h"

#ifdef VESKA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace veska::postgres {

#ifdef VESKA_HAVE_LIBPQ

namespace {

// The header holds the connection as void* so that its users need not include libpq-fe.h; this
// cast is the way back.
PGconn* Pg(void* conn) { return static_cast<PGconn*>(conn); }

// libpq's messages end with a line break; the callers add their own.
std::string Trimmed(const char* message) {
  // Null becomes an empty string, since building a std::string from a null pointer is undefined.
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Owns a PGresult; throws when it is not a success.
class Result {
 public:
  // Takes ownership of `result` even when it throws. A null result, which libpq returns when it
  // runs out of memory or cannot send, has the status PGRES_FATAL_ERROR and so takes the error
  // path too.
  Result(PGconn* conn, PGresult* result) : result_(result) {
    const ExecStatusType status = PQresultStatus(result_);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    // The SQLSTATE is absent when the error arose in libpq and not in the server; the state is
    // then empty.
    const char* field = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
    const std::string state = field != nullptr ? field : "";
    // Both texts are copied before PQclear, because the pointers lead into the result's own
    // memory. With no result at all, the connection holds the message.
    const std::string message =
        Trimmed(result_ != nullptr ? PQresultErrorMessage(result_) : PQerrorMessage(conn));
    // A constructor that throws gets no destructor call, so the result has to be freed here.
    PQclear(result_);
    throw PostgresError(message, state);
  }
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

}  // namespace

Connection::~Connection() { PQfinish(Pg(conn_)); }

Rows Connection::Exec(const std::string& sql, const std::vector<Value>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // nullopt becomes a null pointer, which libpq sends as SQL NULL; an empty string stays an empty
  // string. The pointers lead into `params`, which outlives the call.
  for (const Value& value : params) values.push_back(value ? value->c_str() : nullptr);
  // The null type array leaves the parameter types to the server. Null lengths and formats mean
  // zero-terminated text, and the final 0 asks for the results as text.
  const Result result(Pg(conn_),
                      PQexecParams(Pg(conn_), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
  Rows rows;
  const int count = PQntuples(result.get());
  const int columns = PQnfields(result.get());
  rows.rows.reserve(count);
  for (int r = 0; r < count; ++r) {
    std::vector<Value>& row = rows.rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      // PQgetvalue returns an empty string for NULL as well, so only this test keeps the two
      // apart.
      if (PQgetisnull(result.get(), r, c)) {
        row.emplace_back();
      } else {
        row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                     static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
      }
    }
  }
  const std::string affected = PQcmdTuples(result.get());
  // The count arrives as text, such as "3" after an UPDATE of three rows, and is empty for
  // commands like CREATE TABLE, where std::stol would throw. A SELECT reports the rows it
  // returned.
  if (!affected.empty()) rows.affected = std::stol(affected);
  return rows;
}

void Connection::ExecScript(const std::string& sql) {
  // PQexec sends the whole text at once and returns the last statement's result, or the error at
  // which the server stopped. Unless the script has its own BEGIN and COMMIT, its statements form
  // one transaction, so a failure undoes the earlier ones.
  const Result result(Pg(conn_), PQexec(Pg(conn_), sql.c_str()));
}

std::string Connection::EncryptPassword(const std::string& password, const std::string& role) {
  // Naming the algorithm spares libpq from asking the server for its password_encryption setting.
  char* encrypted =
      PQencryptPasswordConn(Pg(conn_), password.c_str(), role.c_str(), "scram-sha-256");
  if (encrypted == nullptr) throw PostgresError(Trimmed(PQerrorMessage(Pg(conn_))), "");
  std::string text = encrypted;
  // libpq allocated the string, so libpq's own function frees it.
  PQfreemem(encrypted);
  return text;
}

std::string Connection::Host() const { return PQhost(Pg(conn_)); }
std::string Connection::Port() const { return PQport(Pg(conn_)); }
std::string Connection::Database() const { return PQdb(Pg(conn_)); }
std::string Connection::User() const { return PQuser(Pg(conn_)); }

std::unique_ptr<Connection> Connect(const std::string& url, const std::string& password_file) {
  // expand_dbname makes libpq read the URL, whose settings override those before it: a
  // server that does not answer is given up after 10 s unless the URL says otherwise (a
  // background send must end by itself).
  std::vector<const char*> keys{"connect_timeout", "dbname"};
  // Runs parallel to `keys`: entry i is the value of key i, and both lists end with a null
  // pointer.
  std::vector<const char*> values{"10", url.c_str()};
  // Placed after dbname, so this file also wins over a passfile given in the URL.
  if (!password_file.empty()) {
    keys.push_back("passfile");
    values.push_back(password_file.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (conn == nullptr) throw PostgresError("out of memory connecting to the server", "");
  // A failed attempt still returns an object; it holds the message and must be finished after the
  // message is copied.
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = Trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    throw PostgresError(message, "");
  }
  // Warnings and notices (such as "relation already exists, skipping") are not the
  // tool's output.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  // The constructor is private and open to Connect as a friend, which std::make_unique is not.
  return std::unique_ptr<Connection>(new Connection(conn));
}

bool Available() { return true; }

#else  // without libpq

// Connect is the one place that could create a Connection and here it throws, so these bodies
// exist for the linker.
Connection::~Connection() = default;
Rows Connection::Exec(const std::string&, const std::vector<Value>&) { return {}; }
void Connection::ExecScript(const std::string&) {}
std::string Connection::EncryptPassword(const std::string&, const std::string&) { return {}; }
std::string Connection::Host() const { return {}; }
std::string Connection::Port() const { return {}; }
std::string Connection::Database() const { return {}; }
std::string Connection::User() const { return {}; }

std::unique_ptr<Connection> Connect(const std::string&, const std::string&) {
  throw PostgresError("this veska-data was built without libpq (install libpq-dev and build again)",
                      "");
}

bool Available() { return false; }

#endif

}  // namespace veska::postgres
