#pragma once
// A shared handle that can tell whether anything still refers to it, weak references included: a
// std::shared_ptr says how many own its object, never whether weak references remain. The handle's control
// block is made with an allocator that notes when the block is given back, which happens only once the last
// strong and the last weak reference have gone.
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace vxk {

template <class T>
class CountedShare {
 public:
  CountedShare() = default;
  /// Shares the object of `owner`. The object lives as long as this handle, whatever becomes of its shares.
  explicit CountedShare(std::shared_ptr<T> owner)
      : owner_(std::move(owner)),
        released_(std::make_shared<std::atomic<bool>>(false)),
        shared_(
            owner_.get(), [](T*) {}, NotingAllocator<T>{released_}) {}

  /// The handle that is handed out: its copies and the weak references made from it are what
  /// `release_if_sole` counts. Empty once released.
  const std::shared_ptr<T>& shared() const noexcept { return shared_; }
  T* get() const noexcept { return owner_.get(); }
  T* operator->() const noexcept { return owner_.get(); }
  T& operator*() const noexcept { return *owner_; }

  /// Lets the share go when it is the only reference left, strong or weak, and says whether it was. Another
  /// strong owner leaves everything as it was; a weak reference left finds the share expired afterwards. The
  /// object stays reachable through `get` either way.
  bool release_if_sole() {
    if (shared_.use_count() != 1) return false;
    shared_.reset();
    return released_->load();
  }

 private:
  template <class U>
  struct NotingAllocator {
    using value_type = U;
    std::shared_ptr<std::atomic<bool>> released;

    explicit NotingAllocator(std::shared_ptr<std::atomic<bool>> flag) noexcept : released(std::move(flag)) {}
    template <class V>
    NotingAllocator(const NotingAllocator<V>& other) noexcept : released(other.released) {}

    U* allocate(std::size_t n) { return std::allocator<U>{}.allocate(n); }
    void deallocate(U* p, std::size_t n) noexcept {
      std::allocator<U>{}.deallocate(p, n);
      released->store(true);
    }
    template <class V>
    bool operator==(const NotingAllocator<V>& other) const noexcept {
      return released == other.released;
    }
  };

  std::shared_ptr<T> owner_;
  std::shared_ptr<std::atomic<bool>> released_;
  std::shared_ptr<T> shared_;
};

}  // namespace vxk
