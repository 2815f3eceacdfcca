/*
 * Runs the test program with one PostgreSQL server, started before the tests and shared by them
 * through postgres() and freshDatabase(). Without the binaries the pointer stays null, which is
 * what makes the tests that need a database skip.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "postgres_support.h"

namespace skyputt::server::test {

namespace {
std::unique_ptr<testing::TempPostgres> server;
int databases = 0;
}  // namespace

testing::TempPostgres* postgres() {
  return server.get();
}

// Dereferences the server unchecked, so the skip macro must come first. The counter yields t1, t2
// and so on, so names never repeat within a run.
std::string freshDatabase() {
  return server->createDatabase("t" + std::to_string(++databases));
}

}  // namespace skyputt::server::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using skyputt::server::testing::TempPostgres;
  if (TempPostgres::binDir().empty()) {
    std::cout << "PostgreSQL binaries are missing: the tests on PostgreSQL are skipped\n";
  } else {
    try {
      skyputt::server::test::server = std::make_unique<TempPostgres>();
    } catch (const std::exception& e) {
      // Installed but not startable is a failure, not a skip.
      std::cerr << "cannot start PostgreSQL: " << e.what() << "\n";
      return 1;
    }
  }
  const int rc = RUN_ALL_TESTS();
  // Destroyed here, before main returns, rather than during the teardown of static objects.
  skyputt::server::test::server.reset();
  return rc;
}
