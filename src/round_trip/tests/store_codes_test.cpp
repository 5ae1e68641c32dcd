// Keeping a worker's code mapping in its matter: the form, the check against what is stored,
// and two stores racing for one matter.
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "round_trip/matter_files.h"
#include "round_trip/tests/fake_keychain.h"

namespace keslo {
namespace {

using nlohmann::json;

constexpr const char* kId = "00000000000000aa";
// Differs from the 7 and 8 that save() puts in, so a changed time field shows.
constexpr std::uint64_t kNow = 5000;

json entry(std::string code, std::string value) { return {{"code", std::move(code)}, {"value", std::move(value)}}; }

class StoreCodes : public ::testing::Test {
 protected:
  // The body runs after `store` is built, so the 32-byte item is in place for the first save but
  // not yet during construction.
  StoreCodes() { keychain.item = std::string(32, 'k'); }
  // A failed ASSERT here only leaves this helper; the test that called it goes on.
  void save(json mapping) { ASSERT_TRUE(store.save(Matter{kId, "Case", 7, 8, std::move(mapping)}).ok()); }
  std::string file() { return testing::read_file(dir / (std::string(kId) + ".bin")); }
  testing::TempDir dir;
  testing::FakeKeychain keychain;
  // Declared last because its initializer uses `dir` and `keychain`, which must exist before it
  // and outlive it.
  MatterFiles store{dir.path(), keychain};
};

TEST_F(StoreCodes, TheWorkerMustReturnEveryStoredCodeWithItsValue) {
  // The last two entries lack a text code with a value. They can't be demanded back: `added`
  // leaves them out and is still stored.
  const json stored = {{"version", 1},
                       {"matter", "Case"},
                       {"entries", {entry("PAN_1", "v1"), entry("Email_1", "e@x"), "junk", {{"code", 5}}}}};
  // The order of entries may differ from the stored one, and an extra top-level key is kept.
  const json added = {{"version", 1},
                      {"matter", "Something else"},
                      {"extra", true},
                      {"entries", {entry("Email_1", "e@x"), entry("PAN_1", "v1"), entry("PAN_2", "v2")}}};
  struct Case {
    const char* what;
    json mapping;
    std::string sentence;  // empty: stored
  };
  const std::string unknown = "The worker returned codes in an unknown form";
  const std::string changed = "The codes changed while the file was processed";
  // The refused value "E@x" differs from the stored "e@x" only in case, so values are compared
  // exactly. In the case with Email_1 twice, the first entry has the wrong value and the last the
  // right one; one match is enough.
  const std::vector<Case> cases = {
      {"version 2", {{"version", 2}, {"entries", json::array()}}, unknown},
      {"version 1.0", {{"version", 1.0}, {"entries", json::array()}}, unknown},
      {"version \"1\"", {{"version", "1"}, {"entries", json::array()}}, unknown},
      {"no entries", {{"version", 1}}, unknown},
      {"entries an object", {{"version", 1}, {"entries", json::object()}}, unknown},
      {"an array", json::array({1}), unknown},
      {"a stored code left out", {{"version", 1}, {"entries", {entry("PAN_1", "v1")}}}, changed},
      {"a stored code with another value", {{"version", 1}, {"entries", {entry("PAN_1", "v1"), entry("Email_1", "E@x")}}},
       changed},
      {"a later entry gives it back", {{"version", 1},
                                       {"entries", {entry("Email_1", "no"), entry("PAN_1", "v1"), entry("Email_1", "e@x")}}},
       ""},
      {"every code plus new ones, another matter name", added, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Saved again for each case, because a successful one replaces the mapping that the next is
    // checked against.
    save(stored);
    const std::string before = file();
    Status got = store_round_trip_codes(store, kId, c.mapping, kNow);
    if (!c.sentence.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.sentence);
      EXPECT_EQ(file(), before) << "a refused store leaves the file as it was";
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    auto back = store.load(kId);
    ASSERT_TRUE(back.ok());
    // The mapping is kept as the worker sent it except for "matter", which reads "Case" both when
    // the worker sent another name and when it sent none. Stored junk entries are not merged back
    // in.
    json expected = c.mapping;
    expected["matter"] = "Case";
    EXPECT_EQ(back->mapping, expected);
    EXPECT_EQ(back->lastUsed, kNow);
    EXPECT_EQ(back->created, 7u);
    EXPECT_EQ(back->name, "Case");
  }

  // A stored mapping without entries takes any well-formed mapping; a forgotten matter none.
  save({{"version", 1}});
  // With no stored codes nothing can be missing, so even an empty list is accepted.
  EXPECT_TRUE(store_round_trip_codes(store, kId, {{"version", 1}, {"entries", json::array()}}, kNow).ok());
  ASSERT_TRUE(store.forget(kId).ok());
  EXPECT_EQ(store_round_trip_codes(store, kId, added, kNow).error(), "This matter no longer exists");
}

TEST_F(StoreCodes, TwoStoresForOneMatterRunOneAfterTheOther) {
  save({{"version", 1}, {"entries", {entry("PAN_1", "v1")}}});
  // Both threads start from this one snapshot, so whichever stores second works from an outdated
  // mapping.
  const json base = store.load(kId)->mapping;
  Status results[2];
  std::latch ready(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // `i` is captured by value since the loop changes it. Each thread writes its own element of
    // `results`, which therefore needs no lock.
    threads.emplace_back([&, i] {
      json mine = base;
      mine["entries"].push_back(entry("PAN_" + std::to_string(i + 2), "new " + std::to_string(i)));
      // Neither thread goes on until both have arrived, which makes the two stores overlap as far
      // as possible.
      ready.arrive_and_wait();
      results[i] = store_round_trip_codes(store, kId, mine, kNow + i);
    });
  }
  for (auto& t : threads) t.join();
  // Exactly one may succeed. If thread 0 stores PAN_1 and PAN_2 first, thread 1 comes with PAN_1
  // and PAN_3, lacks the now stored PAN_2 and is refused. Two successes would mean that one set of
  // codes was silently lost.
  ASSERT_NE(results[0].ok(), results[1].ok());
  const int winner = results[0].ok() ? 0 : 1;
  EXPECT_EQ(results[1 - winner].error(), "The codes changed while the file was processed");
  auto back = store.load(kId);
  ASSERT_TRUE(back.ok());
  // PAN_1 and the winner's code: the loser's entry must not be merged in.
  ASSERT_EQ(back->mapping["entries"].size(), 2u);
  EXPECT_EQ(back->mapping["entries"][1]["code"], "PAN_" + std::to_string(winner + 2));
}

}  // namespace
}  // namespace keslo
