#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/cache_store.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace vxk;

struct Request {
  std::string path;
  int version = 0;
  bool fail = false;
};

/// A store keyed by path whose values must be remade when the version changes; counts the creations.
struct Fixture {
  int creates = 0;
  int checks = 0;
  CacheStore<Request, std::string> store{
      1, [](const Request& r) { return r.path; },
      [this](const Request& stored, const Request& wanted) {
        ++checks;
        return stored.version != wanted.version;
      },
      [this](const Request& r) -> Result<std::shared_ptr<std::string>> {
        ++creates;
        if (r.fail) return fail(hresult::E_OUTOFMEMORY, "decode failed");
        return std::make_shared<std::string>(r.path + "#" + std::to_string(r.version));
      }};
};

TEST(CacheStore, CreatesOnceAndReusesWithoutCreating) {
  Fixture f;
  auto first = f.store.get_or_create({"a.wav", 1});
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->created);
  EXPECT_EQ(f.checks, 0);  // nothing to check against yet

  auto again = f.store.get_or_create({"a.wav", 1});
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->created);
  EXPECT_EQ(f.creates, 1);
  EXPECT_EQ(f.checks, 1);
  EXPECT_EQ(again->value.lock(), first->value.lock());
  EXPECT_EQ(*again->value.lock(), "a.wav#1");
}

TEST(CacheStore, MismatchRecreatesAndFailedRecreationRemovesTheEntry) {
  Fixture f;
  auto old = f.store.get_or_create({"a.wav", 1}).value();
  auto remade = f.store.get_or_create({"a.wav", 2});
  ASSERT_TRUE(remade.has_value());
  EXPECT_TRUE(remade->created);
  EXPECT_EQ(*remade->value.lock(), "a.wav#2");
  EXPECT_TRUE(old.value.expired());  // the replaced value was the cache's alone
  EXPECT_EQ(f.store.size(), 1u);

  auto failed = f.store.get_or_create({"a.wav", 3, true});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), hresult::E_OUTOFMEMORY);
  EXPECT_EQ(failed.error().message(), "decode failed");
  EXPECT_EQ(f.store.size(), 0u);
  EXPECT_TRUE(remade->value.expired());

  // The next request starts afresh: create only, no check.
  const int checks = f.checks;
  auto fresh = f.store.get_or_create({"a.wav", 2});
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->created);
  EXPECT_EQ(f.checks, checks);

  // A first creation that fails stores nothing.
  EXPECT_FALSE(f.store.get_or_create({"b.wav", 1, true}).has_value());
  EXPECT_EQ(f.store.size(), 1u);
}

TEST(CacheStore, ReleaseFreesEntriesNotAskedForSinceTheLastRelease) {
  Fixture f;
  auto a = f.store.get_or_create({"a.wav", 1}).value();
  auto b = f.store.get_or_create({"b.wav", 1}).value();
  auto held = b.value.lock();  // a strong reference of a caller keeps the value alive

  f.store.release_unused();  // both age 0: kept
  EXPECT_EQ(f.store.size(), 2u);
  EXPECT_EQ(f.store.generation(), 1u);

  ASSERT_FALSE(f.store.get_or_create({"a.wav", 1}).value().created);  // a asked for again
  f.store.release_unused();                                           // b age 1: freed
  EXPECT_EQ(f.store.size(), 1u);
  EXPECT_FALSE(a.value.expired());
  EXPECT_FALSE(b.value.expired());
  held.reset();
  EXPECT_TRUE(b.value.expired());

  f.store.release_unused();  // a not asked for since: freed
  EXPECT_EQ(f.store.size(), 0u);
  EXPECT_TRUE(a.value.expired());
}

TEST(CacheStore, ReleaseLogsTheCounts) {
  Fixture f;
  test::LogCapture log;
  f.store.release_unused();
  EXPECT_EQ(f.store.generation(), 1u);
  for (const char* path : {"a", "b", "c"}) ASSERT_TRUE(f.store.get_or_create({path, 1}).has_value());
  f.store.release_unused();
  f.store.release_unused();
  EXPECT_EQ(log.text(),
            "info 0 個のキャッシュデータのうち、0 個を解放しました。\n"
            "info 3 個のキャッシュデータのうち、0 個を解放しました。\n"
            "info 3 個のキャッシュデータのうち、3 個を解放しました。\n");
}

TEST(CacheStore, MaxAgeCountsGenerationsWithoutRequests) {
  CacheStore<Request, std::string> store(
      3, [](const Request& r) { return r.path; }, [](const Request&, const Request&) { return false; },
      [](const Request& r) -> Result<std::shared_ptr<std::string>> { return std::make_shared<std::string>(r.path); });
  test::LogCapture quiet;
  store.release_unused();
  ASSERT_TRUE(store.get_or_create({"x", 0}).has_value());  // returned in generation 1
  store.release_unused();
  store.release_unused();
  store.release_unused();
  EXPECT_EQ(store.size(), 1u);  // age 2 at the last release
  store.release_unused();
  EXPECT_EQ(store.size(), 0u);  // age 3
  EXPECT_EQ(store.generation(), 5u);
}

}  // namespace
