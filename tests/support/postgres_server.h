// A private PostgreSQL server for one test program: initdb in a temporary directory, the
// server listening only on a Unix socket in that directory (no TCP), on a port of its
// own, stopped and removed at the end. The superuser `postgres` and the role `teacher`
// (LOGIN CREATEROLE, the owner of the databases the tests make) log in without a
// password; every other role needs its SCRAM password, so a pupil's login shows that the
// password file works.
//
// initdb and the server refuse to run as root: as root they run as `nobody` (through
// runuser), the directory handed to it. Without the server binaries (the Debian package
// postgresql) or libpq, Start says why and the tests skip.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "platform/postgres.h"

namespace veska::testing {

class PostgresServer {
 public:
  // A running server, or nullptr with `why_not` saying what is missing.
  static std::unique_ptr<PostgresServer> Start(std::string* why_not) {
    if (!postgres::Available()) {
      *why_not = "veska-data was built without libpq (libpq-dev)";
      return nullptr;
    }
    const std::string bin = BinDir();
    if (bin.empty()) {
      *why_not = "no PostgreSQL server binaries (initdb, pg_ctl; the package postgresql)";
      return nullptr;
    }
    std::string pattern = "/tmp/veska-pg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      *why_not = "no temporary directory";
      return nullptr;
    }
    std::unique_ptr<PostgresServer> server(new PostgresServer(bin, pattern));
    if (!server->Init(why_not)) return nullptr;
    return server;
  }

  ~PostgresServer() {
    superuser_.reset();
    if (started_) Run(bin_ + "/pg_ctl -D " + data_ + " -m immediate -s stop");
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }

  // Stops the server at once, as a crash or a pulled cable would (-m immediate), and
  // starts it again; true when it did.
  bool Stop() {
    superuser_.reset();
    started_ = !Run(bin_ + "/pg_ctl -D " + data_ + " -m immediate -s stop");
    return !started_;
  }
  bool Restart() {
    started_ = Run(bin_ + "/pg_ctl -D " + data_ + " -l " + dir_ + "/server.log -w -s start");
    return started_;
  }

  // The URL of `database` as `user`.
  std::string Url(const std::string& database, const std::string& user) const {
    return "postgresql:///" + database + "?host=" + dir_ + "&port=" + std::to_string(port_) +
           "&user=" + user;
  }
  const std::string& directory() const { return dir_; }
  int port() const { return port_; }

  // A new empty database owned by `teacher`.
  std::string CreateDatabase() {
    const std::string name = "class" + std::to_string(++databases_);
    Superuser().ExecScript("CREATE DATABASE " + name + " OWNER teacher");
    return name;
  }

  // A connection of the superuser to the maintenance database.
  postgres::Connection& Superuser() {
    if (!superuser_) superuser_ = postgres::Connect(Url("postgres", "postgres"));
    return *superuser_;
  }

 private:
  PostgresServer(std::string bin, std::string dir)
      : bin_(std::move(bin)),
        dir_(std::move(dir)),
        data_(dir_ + "/data"),
        port_(20000 + static_cast<int>(::getpid() % 30000)) {}

  static std::string BinDir() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::path root : {"/usr/lib/postgresql"}) {
      if (!fs::is_directory(root, error)) continue;
      std::string best;
      for (const auto& entry : fs::directory_iterator(root, error)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best) {
          best = bin.string();  // the newest version installed
        }
      }
      if (!best.empty()) return best;
    }
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/local/pgsql/bin"}) {
      if (fs::exists(fs::path(dir) / "initdb") && fs::exists(fs::path(dir) / "pg_ctl")) {
        return dir;
      }
    }
    return "";
  }

  // Runs `command` through the shell, as nobody when root; true when it succeeded.
  bool Run(const std::string& command) const {
    const std::string as = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    return std::system((as + command + " >>" + dir_ + "/commands.log 2>&1").c_str()) == 0;
  }

  std::string Log() const {
    std::ifstream in(dir_ + "/commands.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Init(std::string* why_not) {
    if (::geteuid() == 0 && ::chown(dir_.c_str(), 65534, 65534) != 0) {
      *why_not = "cannot hand " + dir_ + " to nobody";
      return false;
    }
    if (!Run(bin_ + "/initdb -D " + data_ + " -U postgres -A trust -N -E UTF8 --no-locale")) {
      *why_not = "initdb failed: " + Log();
      return false;
    }
    {
      std::ofstream hba(data_ + "/pg_hba.conf", std::ios::trunc);
      hba << "local all postgres trust\nlocal all teacher trust\nlocal all all scram-sha-256\n";
      std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
      conf << "listen_addresses = ''\nunix_socket_directories = '" << dir_ << "'\nport = " << port_
           << "\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    }
    if (!Run(bin_ + "/pg_ctl -D " + data_ + " -l " + dir_ + "/server.log -w -s start")) {
      std::ifstream in(dir_ + "/server.log");
      *why_not = "the server did not start: " + Log() +
                 std::string(std::istreambuf_iterator<char>(in), {});
      return false;
    }
    started_ = true;
    Superuser().ExecScript("CREATE ROLE teacher LOGIN CREATEROLE");
    return true;
  }

  std::string bin_;
  std::string dir_;
  std::string data_;
  int port_;
  bool started_ = false;
  int databases_ = 0;
  std::unique_ptr<postgres::Connection> superuser_;
};

}  // namespace veska::testing
