// A PostgreSQL server of its own in a temporary folder, for the tests and the benchmark: initdb,
// then postgres listening only on a Unix socket inside that folder, run as an unprivileged user
// when the caller is root (PostgreSQL refuses to run as root). Stopped and removed when the
// object goes, and stopped with the process that started it if that one dies first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skyputt::server::testing {

class TempPostgres {
 public:
  struct Options {
    // fsync off makes a test cluster faster; the benchmark keeps it on, for figures a real
    // deployment would see.
    bool fsync = false;
    int maxConnections = 100;
  };
  // The directory of initdb and postgres, or empty when PostgreSQL is not installed.
  static std::string binDir();

  TempPostgres() : TempPostgres(Options{}) {}
  explicit TempPostgres(Options options);  // throws std::runtime_error when it cannot start
  ~TempPostgres();
  TempPostgres(const TempPostgres&) = delete;
  TempPostgres& operator=(const TempPostgres&) = delete;

  // Creates an empty database and returns its connection URI.
  std::string createDatabase(const std::string& name);
  // The URI of a database that exists (the default "postgres" one, or a created one).
  std::string uri(const std::string& database = "postgres") const;

  // Stops the server, keeping its data, as a database that goes away would; start() brings it
  // back on the same folder and socket.
  void stopServer();
  void startServer();

 private:
  pid_t run(const std::string& program, const std::vector<std::string>& args, bool wait);
  void stop();

  Options options_;

  std::string dir_, bin_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool dropPrivileges_ = false;
  pid_t server_ = -1;
};

}  // namespace skyputt::server::testing
