// Every geometry storage through its whole life, as a host drives the
// library: a table of cases (storage x table mode x extra column), each
// run from the table's registration to its removal with the library's
// answers compared with an in-memory model after every step, and the
// combinations that must be refused checked for their status. Each case
// prints its time; --features N and --seed S make longer runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "lifecycle_case.h"
#include "qel_test_db.h"

namespace lifecycle {
namespace {

class LifecycleTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { host_ = new Host(); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static Host *host_;
};
Host *LifecycleTest::host_ = nullptr;

TEST_P(LifecycleTest, WholeLife) {
  ASSERT_TRUE(host_ && host_->ok()) << (host_ ? host_->why() : "no host");
  const Case &c = GetParam();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> awaited;
  {
    Lifecycle life(*host_, c);
    life.run(&awaited);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[   case   ] %s: %d features, seed %u, %.2f s\n", case_name(c).c_str(),
              std::max(options().features, c.features), options().seed, seconds);
  std::fflush(stdout);
  RecordProperty("seconds", std::to_string(seconds));
  // The checks left out for known faults are listed; the rest of the case
  // ran and passes on its own.
  std::string left_out;
  for (const std::string &a : awaited) {
    std::printf("[ left out ] %s\n", a.c_str());
    left_out += (left_out.empty() ? "" : "; ") + a;
  }
  std::fflush(stdout);
  if (!left_out.empty()) RecordProperty("left_out", left_out);
}

std::string S_param_name(const ::testing::TestParamInfo<Case> &info) {
  std::string n = case_name(info.param);
  for (char &ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Storages, LifecycleTest, ::testing::ValuesIn(all_cases()), S_param_name);

// The base the suite's ctest entries start from: the repository installed
// once into a database kept under the name QEL_TEST_DATABASE gives, which
// each entry's database is then cloned from (QEL_TEST_BASE_DATABASE).
TEST(LifecycleBase, Installed) {
  auto start = std::chrono::steady_clock::now();
  Host host;
  ASSERT_TRUE(host.ok()) << host.why();
  std::printf("[ install  ] %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The base goes when the entries are done (--base NAME).
TEST(LifecycleBase, Dropped) {
  const std::vector<std::string> &args = qeltest::program_arguments();
  auto at = std::find(args.begin(), args.end(), "--base");
  if (at == args.end() || at + 1 == args.end()) GTEST_SKIP() << "no --base NAME";
  EXPECT_NO_THROW(qeltest::drop_database(*(at + 1)));
}

}  // namespace
}  // namespace lifecycle
