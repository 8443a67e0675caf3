// Intrusive reference counting: the count lives in the object, so a raw
// pointer handed around can always be turned back into an owning one.
//
// The count is changed with atomic increments and decrements; pointers to one
// object may be copied and released on different threads. A single
// IntrusivePtr object is not synchronised.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace vuzurur {

// Base for reference-counted objects. T must be the most-derived type or have
// a virtual destructor: the object deletes itself as a T when the last
// reference goes.
template <typename T>
class EnableIntrusive {
 public:
  void add_ref() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void dec_ref() const noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<const T*>(this);
  }
  // For tests and diagnostics only; stale as soon as it is read.
  long use_count() const noexcept { return count_.load(std::memory_order_relaxed); }

 protected:
  EnableIntrusive() noexcept = default;
  // A copy is a new object: it starts without references.
  EnableIntrusive(const EnableIntrusive&) noexcept {}
  EnableIntrusive& operator=(const EnableIntrusive&) noexcept { return *this; }
  ~EnableIntrusive() = default;

 private:
  mutable std::atomic<long> count_{0};
};

// Owning pointer to an EnableIntrusive object; holds one reference.
template <typename T>
class IntrusivePtr {
 public:
  IntrusivePtr() noexcept = default;
  IntrusivePtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // Takes a new reference to `p` (which may be null).
  explicit IntrusivePtr(T* p) noexcept : p_(p) {
    if (p_) p_->add_ref();
  }
  IntrusivePtr(const IntrusivePtr& o) noexcept : IntrusivePtr(o.p_) {}
  IntrusivePtr(IntrusivePtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <typename U>
  IntrusivePtr(const IntrusivePtr<U>& o) noexcept : IntrusivePtr(o.get()) {}  // NOLINT
  ~IntrusivePtr() {
    if (p_) p_->dec_ref();
  }

  IntrusivePtr& operator=(const IntrusivePtr& o) noexcept {
    IntrusivePtr(o).swap(*this);
    return *this;
  }
  IntrusivePtr& operator=(IntrusivePtr&& o) noexcept {
    IntrusivePtr(std::move(o)).swap(*this);
    return *this;
  }
  IntrusivePtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  void reset() noexcept { IntrusivePtr().swap(*this); }
  void swap(IntrusivePtr& o) noexcept { std::swap(p_, o.p_); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const IntrusivePtr& a, const IntrusivePtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const IntrusivePtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace vuzurur
