// Shared set-up of the setup tests against the real server: a schema of
// its own per test (the repository fixture), a private QELHOME tree whose
// files a test writes, and the connection's error log captured in a file.
#pragma once

#include <string>

#include "repo_fixture.h"

namespace setuptest {

using repotest::exec;
using repotest::query;
using repotest::utf8;

// A user name for the running test: prefix and the test's name, upper case,
// at most 22 characters.
std::u16string test_owner(const char *prefix);

// Restores the working directory (the configuration check changes it).
class KeepWorkingDirectory {
 public:
  KeepWorkingDirectory();
  ~KeepWorkingDirectory();

 private:
  std::string cwd_;
};

class SetupTest : public repotest::RepositoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes <QELHOME>/<relative> (directories made as needed).
  void write_home_file(const std::string &relative, const std::string &text);
  void remove_home_file(const std::string &relative);
  const std::string &home() const { return home_; }
  // Everything logged on the connection so far.
  std::string log_text() const;
  // Runs a script file of the source's QELHOME/lib in the test's schema.
  void load_source_unit(const char *file);
  // The privileges the ST_Geometry metadata asks beyond the schema's own
  // (its public synonyms).
  void grant_public_synonyms();

 private:
  std::string home_;
  std::string log_path_;
  SE_ERRLOG log_ = nullptr;
};

}  // namespace setuptest
