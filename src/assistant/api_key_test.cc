#include "assistant/api_key.h"

#include <gtest/gtest.h>

namespace tavelin::assistant {
namespace {

// A store whose every call fails with its own text.
class BrokenStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view) override { return err("the keyring is locked"); }
  Status set(std::string_view, std::string_view) override { return err("the keyring is locked"); }
  Status remove(std::string_view) override { return err("the keyring is locked"); }
};

TEST(ApiKey, IsStoredReplacedAndRemovedUnderItsOwnEntry) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set("sync-token", "t").ok());
  EXPECT_EQ(get_api_key(store).value(), std::nullopt);
  ASSERT_TRUE(set_api_key(store, "sk-ant-1").ok());
  ASSERT_TRUE(set_api_key(store, "sk-ant-2").ok());
  EXPECT_EQ(get_api_key(store).value(), std::optional<std::string>("sk-ant-2"));
  ASSERT_TRUE(set_api_key(store, "").ok());
  EXPECT_EQ(get_api_key(store).value(), std::nullopt);
  ASSERT_TRUE(set_api_key(store, "").ok()) << "removing an absent key succeeds";
  EXPECT_EQ(store.get("sync-token").value(), std::optional<std::string>("t")) << "other entries stay";
}

TEST(ApiKey, StoreFailuresAreNamedWithoutTheKey) {
  BrokenStore store;
  EXPECT_EQ(get_api_key(store).error(), "The API key could not be read from the credential store: the keyring is locked");
  const Status set = set_api_key(store, "sk-ant-secret");
  EXPECT_EQ(set.error(), "The API key could not be stored in the credential store: the keyring is locked");
  EXPECT_EQ(set_api_key(store, "").error(),
            "The API key could not be removed from the credential store: the keyring is locked");
}

}  // namespace
}  // namespace tavelin::assistant
