// The PostgreSQL of the shared-store tests: one throw-away server for the whole test program,
// started by its main (postgres_main.cpp), and a fresh database per test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_postgres.h"

namespace skyputt::server::test {

// The running server, or null when PostgreSQL is not installed (the tests then skip).
testing::TempPostgres* postgres();
// A new empty database's URI; a test calls it through SKYPUTT_NEED_POSTGRES first.
std::string freshDatabase();

#define SKYPUTT_NEED_POSTGRES()                                                             \
  do {                                                                                      \
    if (!::skyputt::server::test::postgres())                                               \
      GTEST_SKIP() << "PostgreSQL binaries are missing (scripts/install-deps installs the " \
                      "postgresql package)";                                                \
  } while (0)

}  // namespace skyputt::server::test
