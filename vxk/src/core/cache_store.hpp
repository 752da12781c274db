#pragma once
// CacheStore: expensive values kept under a key derived from the request that made them. The store owns
// the values and hands out weak references; entries not asked for during `max_age` generations are freed
// by `release_unused`. No lock inside: the owner holds the store behind its own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vxk/src/core/error.hpp>

namespace vxk {

namespace cache_store_detail {
/// "12 個のキャッシュデータのうち、3 個を解放しました。"
void log_release(std::size_t before, std::size_t removed);
}  // namespace cache_store_detail

template <class Request, class Value>
class CacheStore {
 public:
  /// The map key of a request.
  using KeyFn = std::function<std::string(const Request&)>;
  /// (stored request, new request) → true when the stored value does not fit and must be made again.
  using CheckFn = std::function<bool(const Request&, const Request&)>;
  using CreateFn = std::function<Result<std::shared_ptr<Value>>(const Request&)>;

  struct Lookup {
    std::weak_ptr<Value> value;
    bool created = false;
  };

  CacheStore(std::uint32_t max_age, KeyFn key, CheckFn check, CreateFn create)
      : key_(std::move(key)), check_(std::move(check)), create_(std::move(create)), max_age_(max_age) {}

  CacheStore(const CacheStore&) = delete;
  CacheStore& operator=(const CacheStore&) = delete;

  /// The cached value for the request, made (again) when there is none or it does not fit. A failed
  /// re-creation removes the entry, so the next request starts afresh; create's error is returned as it is.
  Result<Lookup> get_or_create(const Request& request) {
    std::string key = key_(request);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      Entry& entry = it->second;
      if (!check_(*entry.request, request)) {
        entry.generation = generation_;
        return Lookup{entry.value, false};
      }
      auto made = create_(request);
      if (!made) {
        entries_.erase(it);
        return fail(std::move(made.error()));
      }
      entry.request = std::make_shared<const Request>(request);
      entry.value = std::move(*made);
      entry.generation = generation_;
      return Lookup{entry.value, true};
    }
    auto made = create_(request);
    if (!made) return fail(std::move(made.error()));
    Entry entry{std::make_shared<const Request>(request), std::move(*made), generation_};
    std::weak_ptr<Value> weak = entry.value;
    entries_.emplace(std::move(key), std::move(entry));
    return Lookup{std::move(weak), true};
  }

  /// Whether `get_or_create` would make the value now: there is no entry, or the entry does not fit.
  bool would_create(const Request& request) const {
    auto it = entries_.find(key_(request));
    return it == entries_.end() || check_(*it->second.request, request);
  }

  /// The cached value that fits the request, without stamping it; none when `get_or_create` would make it.
  std::shared_ptr<const Value> find_fitting(const Request& request) const {
    auto it = entries_.find(key_(request));
    if (it == entries_.end() || check_(*it->second.request, request)) return nullptr;
    return it->second.value;
  }

  /// Frees the entries not returned during the last `max_age` generations and starts a new generation.
  void release_unused() {
    const std::size_t before = entries_.size();
    std::vector<std::string> old;
    for (const auto& [key, entry] : entries_) {
      if (static_cast<std::uint32_t>(generation_ - entry.generation) >= max_age_) old.push_back(key);
    }
    for (const auto& key : old) entries_.erase(key);
    cache_store_detail::log_release(before, old.size());
    ++generation_;  // wraps at 2^32
  }

  std::uint32_t generation() const noexcept { return generation_; }
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::shared_ptr<const Request> request;
    std::shared_ptr<Value> value;
    std::uint32_t generation = 0;
  };

  std::unordered_map<std::string, Entry> entries_;
  const KeyFn key_;
  const CheckFn check_;
  const CreateFn create_;
  std::uint32_t generation_ = 0;
  const std::uint32_t max_age_;
};

}  // namespace vxk
