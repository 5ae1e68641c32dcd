/*
 * Checks the process-wide matter store behind load_matter and store_round_trip_codes. One test
 * covers the answers when no store is installed and then with a key folder set, the other installs
 * an in-memory store that can be inspected afterwards. The installed store outlives a single test,
 * so a test has to clear or replace it before relying on it.
 */
#include "round_trip/matter_store.h"

#include "round_trip/key_folder.h"

#include <gtest/gtest.h>

namespace keslo {
namespace {

using nlohmann::json;

class MemoryStore : public MatterStore {
 public:
  Result<Matter> load(std::string_view id) override {
    if (id != matter.id) return error("This matter no longer exists");
    return matter;
  }
  Status save_mapping(std::string_view, const json& mapping) override {
    matter.mapping = mapping;
    return {};
  }
  Matter matter{"0123456789abcdef", "Case A", json::object()};
};

TEST(MatterSeam, NothingLoadsUntilAStoreIsInstalled) {
  // Clears a store that an earlier test may have installed in this process.
  set_matter_store(nullptr);
  EXPECT_EQ(load_matter("0123456789abcdef").error(), "The key folder isn't set up");
  // The form of the id is judged before the lack of a store, so a path gets this answer and not
  // the one above.
  EXPECT_EQ(load_matter("../../etc/passwd").error(), "Unknown matter");
  // Fifteen characters, one short of an accepted id.
  EXPECT_EQ(load_matter("0123456789abcde").error(), "Unknown matter");
  json good = {{"version", 1}, {"entries", json::array()}};
  EXPECT_EQ(store_round_trip_codes("0123456789abcdef", good).error(), "The key folder isn't set up");

  set_key_folder("/nonexistent/keys");
  EXPECT_EQ(load_matter("0123456789abcdef").error(), "This matter no longer exists");
  EXPECT_EQ(store_round_trip_codes("0123456789abcdef", good).error(), "This matter no longer exists");
}

TEST(MatterSeam, StoreChecksTheFormFirst) {
  auto store = std::make_shared<MemoryStore>();
  set_matter_store(store);
  const json bad_forms[] = {
      json(nullptr), json::array(), json{{"version", 2}, {"entries", json::array()}},
      json{{"version", 1.0}, {"entries", json::array()}}, json{{"version", 1}},
      json{{"version", 1}, {"entries", json::object()}}};
  for (const auto& mapping : bad_forms) {
    EXPECT_EQ(store_round_trip_codes("0123456789abcdef", mapping).error(),
              "The worker returned codes in an unknown form")
        << mapping.dump();
  }
  // None of the refused forms may have reached save_mapping.
  EXPECT_EQ(store->matter.mapping, json::object());

  json good = {{"version", 1}, {"entries", json::array({json{{"code", "PAN_1"}}})}};
  EXPECT_TRUE(store_round_trip_codes("0123456789abcdef", good).ok());
  EXPECT_EQ(store->matter.mapping, good);
  // MemoryStore::save_mapping ignores the id and succeeds, so a strange id must be refused before
  // it is called.
  EXPECT_EQ(store_round_trip_codes("fedcba9876543210", good).error(), "This matter no longer exists");
  EXPECT_EQ(load_matter("0123456789abcdef")->name, "Case A");
  set_matter_store(nullptr);
}

}  // namespace
}  // namespace keslo
