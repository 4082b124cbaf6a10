// Set-up of the shared-state tests: a repository schema of its own per test
// (the instance tests' fixture) with the tables the id generators number,
// the shared-state packages, and the shared tables made by their creators.
#pragma once

#include <string>

#include "db_shared_state.h"
#include "repo_fixture.h"

namespace sharedtest {

using repotest::utf8;

// Makes the tables the generators read that the repository schema lacks
// and loads the shared-state packages into owner's schema.
void prepare_schema(const std::u16string &owner);

// Once per binary: the master schema QEL with the shared objects and
// packages, so that a master record of QEL can be made.
void prepare_master();

// A test whose schema also holds the shared objects.
class SharedStateTest : public repotest::RepositoryTest {
 protected:
  void SetUp() override;
  // A further connection to the same schema as its own instance (the
  // caller deletes it).
  std::unique_ptr<instancetest::Instance> open_another() const;
  std::string q(const std::u16string &sql) { return repotest::query(conn(), sql); }
};

}  // namespace sharedtest
