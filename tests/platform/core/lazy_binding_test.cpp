// The lazy binding of a system library (cmake/lazy_binding.cmake): this
// suite binds SQLite on first call. A function's first call, through the
// binder, must hand the function every kind of argument the caller passed
// (registers, vector registers with a variadic call's count, the stack);
// concurrent first calls bind once; a clean-up idle until loaded does not
// load the library; a missing library or function ends the program with a
// message naming it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/lazy_binding.h"

namespace {

constexpr char kSqlite[] = "libsqlite3.so.0";

// SQLite as loaded now (never loads it), or null; the reference is dropped
// at once: whatever loaded it keeps it.
void* LoadedSqlite() {
  void* handle = ::dlopen(kSqlite, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle;
}

bool Loaded() { return LoadedSqlite() != nullptr; }

// SQLite's own function of that name, asked of the loaded library itself.
template <class Function>
Function Direct(const char* name) {
  void* handle = LoadedSqlite();
  return handle ? reinterpret_cast<Function>(::dlsym(handle, name)) : nullptr;
}

void Twice(sqlite3_context* context, int, sqlite3_value** values) {
  sqlite3_result_double(context, 2 * sqlite3_value_double(values[0]));
}

// In a process of its own, which has bound nothing yet.
TEST(LazyBindingDeathTest, TheLibraryLoadsOnTheFirstCallAndEachCallGetsItsArguments) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (Loaded()) std::_Exit(10);
        // Idle until loaded: answers 0 and loads nothing.
        if (sqlite3_libversion_number() != 0 || Loaded()) std::_Exit(11);
        // Doubles in vector registers, whose count a variadic call passes.
        char* text = sqlite3_mprintf("%d|%.3f|%s|%g|%lld", 7, 2.5, "x", -0.125, 1LL << 40);
        if (!Loaded()) std::_Exit(12);
        const bool printed = text && std::string(text) == "7|2.500|x|-0.125|1099511627776";
        sqlite3_free(text);
        if (!printed) std::_Exit(13);
        // Once loaded, the idle function binds to the real one.
        if (sqlite3_libversion_number() < 3000000) std::_Exit(14);
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::_Exit(15);
        // Nine arguments: the last three on the stack.
        if (sqlite3_create_function_v2(db, "twice", 1, SQLITE_UTF8, nullptr, &Twice, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
          std::_Exit(16);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select twice(?)", -1, &statement, nullptr) != SQLITE_OK) std::_Exit(17);
        // A double argument in a vector register of a plain call.
        if (sqlite3_bind_double(statement, 1, 21.25) != SQLITE_OK) std::_Exit(18);
        if (sqlite3_step(statement) != SQLITE_ROW) std::_Exit(19);
        const double answer = sqlite3_column_double(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        std::_Exit(answer == 42.5 ? 0 : 20);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LazyBindingTest, ConcurrentFirstCallsAllReachTheFunction) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const char*> answers(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      answers[i] = sqlite3_sourceid();
    });
  }
  for (auto& t : threads) t.join();
  const auto direct = Direct<const char* (*)()>("sqlite3_sourceid");
  ASSERT_NE(direct, nullptr);
  for (const char* answer : answers) {
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, direct());
  }
}

TEST(LazyBindingTest, AFunctionsAddressCallsThroughToIt) {
  const char* (*version)() = &sqlite3_libversion;
  const auto direct = Direct<const char* (*)()>("sqlite3_libversion");
  const char* answer = version();
  ASSERT_NE(direct, nullptr);
  EXPECT_STREQ(answer, direct());
}

TEST(LazyBindingDeathTest, AMissingLibraryOrFunctionEndsTheProgramNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const char kNames[] = "sqlite3_open\0velkin_no_such_function\0";
  static const std::uint32_t kOffsets[] = {0, 13};
  void* slots[2] = {nullptr, nullptr};
  platform::lazy::Library missing{"libvelkin-missing.so.9", kNames, kOffsets, slots, 2, nullptr};
  EXPECT_DEATH(velkin_lazy_bind(&missing, 0), "cannot load libvelkin-missing\\.so\\.9");
  platform::lazy::Library present{kSqlite, kNames, kOffsets, slots, 2, nullptr};
  EXPECT_DEATH(velkin_lazy_bind(&present, 1), "cannot bind velkin_no_such_function of libsqlite3\\.so\\.0");
  // The function that exists binds, and its slot keeps it.
  EXPECT_NE(velkin_lazy_bind(&present, 0), nullptr);
  EXPECT_EQ(slots[0], Direct<void*>("sqlite3_open"));
}

}  // namespace
