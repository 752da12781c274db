#pragma once
// RefCell: a value of the frame thread that is lent out shared or exclusive, the loans checked at run time.
// The settings panel tree lives in such cells (panels reach each other through them from inside their own
// operations), so a loan that conflicts with one still held is a broken invariant and stops the program.
#include <memory>
#include <source_location>
#include <utility>

#include <vxk/src/core/panic.hpp>

namespace zorvan_stages::stage05_settings {

template <class T>
class RefCell {
 public:
  /// Holds `value`, which may be of a type derived from T.
  explicit RefCell(std::unique_ptr<T> value) : value_(std::move(value)) {}
  RefCell(const RefCell&) = delete;
  RefCell& operator=(const RefCell&) = delete;

  /// A shared loan; ends with the guard.
  class Ref {
   public:
    Ref(Ref&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
      if (cell_) --cell_->borrows_;
    }
    const T& operator*() const noexcept { return *cell_->value_; }
    const T* operator->() const noexcept { return cell_->value_.get(); }
    /// The value as its concrete type U, or null when it is of another type.
    template <class U>
    const U* as() const noexcept {
      return dynamic_cast<const U*>(cell_->value_.get());
    }

   private:
    friend class RefCell;
    explicit Ref(const RefCell* cell) : cell_(cell) { ++cell_->borrows_; }
    const RefCell* cell_;
  };

  /// The exclusive loan; ends with the guard.
  class RefMut {
   public:
    RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    RefMut& operator=(RefMut&&) = delete;
    ~RefMut() {
      if (cell_) cell_->borrows_ = 0;
    }
    T& operator*() const noexcept { return *cell_->value_; }
    T* operator->() const noexcept { return cell_->value_.get(); }
    template <class U>
    U* as() const noexcept {
      return dynamic_cast<U*>(cell_->value_.get());
    }

   private:
    friend class RefCell;
    explicit RefMut(RefCell* cell) : cell_(cell) { cell_->borrows_ = -1; }
    RefCell* cell_;
  };

  /// Stops the program when the value is lent out exclusively.
  Ref borrow(std::source_location loc = std::source_location::current()) const {
    if (borrows_ < 0) vxk::panic("already mutably borrowed: BorrowError", loc);
    return Ref(this);
  }
  /// Stops the program when the value is lent out at all.
  RefMut borrow_mut(std::source_location loc = std::source_location::current()) {
    if (borrows_ != 0) vxk::panic("already borrowed: BorrowMutError", loc);
    return RefMut(this);
  }

 private:
  std::unique_ptr<T> value_;
  /// Shared loans held, or −1 while lent out exclusively.
  mutable int borrows_ = 0;
};

/// A new cell holding a U made from `args`.
template <class T, class U = T, class... Args>
std::shared_ptr<RefCell<T>> make_cell(Args&&... args) {
  return std::make_shared<RefCell<T>>(std::make_unique<U>(std::forward<Args>(args)...));
}

}  // namespace zorvan_stages::stage05_settings
