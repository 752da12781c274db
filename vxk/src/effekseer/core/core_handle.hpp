#pragma once
// The owner's handle on one of the effect glue's objects: the pointer, `disposed` and `owned`. Disposing
// deletes the object (once, while owned) and marks the handle; any use of a disposed handle stops the program.
// A handle dropped undisposed still deletes the object it owns.
#include <atomic>
#include <source_location>
#include <utility>

#include <vxk/src/core/panic.hpp>

namespace vxk::effekseer::core {

template <class T, void (*Delete)(T*)>
class CoreHandle {
 public:
  explicit CoreHandle(T* object) : object_(object) {}
  CoreHandle(CoreHandle&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)),
        disposed_(other.disposed_.load()),
        owned_(std::exchange(other.owned_, false)) {}
  CoreHandle& operator=(CoreHandle&&) = delete;
  CoreHandle(const CoreHandle&) = delete;
  ~CoreHandle() {
    if (object_ && owned_) Delete(object_);
  }

  /// The object; stops the program once disposed.
  T* get(std::source_location loc = std::source_location::current()) const {
    check(loc);
    return object_;
  }
  void check(std::source_location loc = std::source_location::current()) const {
    if (disposed_.load()) panic_disposed(loc);
  }
  bool is_disposed() const noexcept { return disposed_.load(); }

  void dispose(std::source_location loc = std::source_location::current()) {
    check(loc);
    if (object_ && owned_) {
      owned_ = false;
      Delete(object_);
    }
    object_ = nullptr;
    disposed_.store(true, std::memory_order_seq_cst);
  }

 private:
  T* object_;
  std::atomic<bool> disposed_{false};
  bool owned_ = true;
};

}  // namespace vxk::effekseer::core
