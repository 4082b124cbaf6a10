// What nearly every test source includes, precompiled once for all test
// binaries (qel_test_pch in tests/CMakeLists.txt). System headers only: a
// project header here would rebuild every test whenever it changed. Each
// test still includes what it uses.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
