// SecretServiceStore against a real Secret Service, and its fallback to
// memory when there is none.
//
// The real-service cases run only where a keyring is provided for them
// (tests/secret_service/run.sh sets TAVELIN_EXPECT_SECRET_SERVICE=1 inside
// a private session bus with an unlocked keyring); elsewhere they are
// skipped. The fallback cases run each in a fresh process, since the bus
// a process sees is fixed by its environment at first use.
#include "shell/secret_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace tavelin::shell {
namespace {

bool real_service_expected() {
  const char* v = std::getenv("TAVELIN_EXPECT_SECRET_SERVICE");
  return v && std::string(v) == "1";
}

// One key per test, so reruns and parallel tests in the same keyring never
// see each other's items.
std::string test_key(const char* name) { return std::string("test-") + name + "-" + std::to_string(::getpid()); }

TEST(SecretService, StoresReplacesAndRemovesExactBytes) {
  if (!real_service_expected()) GTEST_SKIP() << "no keyring provided for this run";
  SecretServiceStore store;
  const std::string key = test_key("roundtrip");
  const std::string secret = std::string("line1\nline2 \xc3\xa9 \x01 end", 20);
  ASSERT_TRUE(store.get(key).ok());
  EXPECT_EQ(store.get(key).value(), std::nullopt);
  ASSERT_TRUE(store.set(key, secret).ok());
  EXPECT_EQ(store.get(key).value(), secret);
  ASSERT_TRUE(store.set(key, "second").ok());
  EXPECT_EQ(store.get(key).value(), "second");
  ASSERT_TRUE(store.remove(key).ok());
  EXPECT_EQ(store.get(key).value(), std::nullopt);
  EXPECT_TRUE(store.remove(key).ok()) << "removing a missing entry is no error";
  EXPECT_FALSE(store.in_memory()) << "the keyring answered, so nothing fell back";
  EXPECT_TRUE(store.lasting());
}

TEST(SecretService, AnotherStoreInstanceSeesTheSecret) {
  if (!real_service_expected()) GTEST_SKIP() << "no keyring provided for this run";
  const std::string key = test_key("shared");
  {
    SecretServiceStore writer;
    ASSERT_TRUE(writer.set(key, "kept").ok());
  }
  SecretServiceStore reader;
  EXPECT_EQ(reader.get(key).value(), "kept");
  EXPECT_TRUE(reader.remove(key).ok());
}

// Runs `body` in a child process whose bus environment is `address`
// (nullptr: no address at all) and expects it to exit 0.
void in_child_without_service(const char* address) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (address) {
          ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        } else {
          ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        ::setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
        SecretServiceStore store;
        bool ok = store.get("k").ok() && !store.get("k").value();
        ok = ok && store.set("k", "session only").ok() && store.get("k").value() == "session only";
        ok = ok && store.in_memory() && !store.lasting();
        ok = ok && store.remove("k").ok() && !store.get("k").value();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "secrets are kept in memory for this session");
}

TEST(SecretServiceFallback, NoSessionBusKeepsSecretsInMemory) { in_child_without_service(nullptr); }

TEST(SecretServiceFallback, UnreachableBusKeepsSecretsInMemory) {
  in_child_without_service("unix:path=/nonexistent-tavelin-bus");
}

}  // namespace
}  // namespace tavelin::shell
