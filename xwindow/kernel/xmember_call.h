// A member function bound to its object, callable later without knowing the object's class:
// what signals, timers and thread messages store. Two calls are the same function when both are
// empty, or when they name the same member of the same class type (member pointers compared as
// such, never through the address of generated code, which the linker may fold).
#pragma once

#include <cstring>
#include <typeinfo>
#include <utility>

template <class Signature>
class xMemberCall;

template <class R, class... Args>
class xMemberCall<R(Args...)> {
 public:
  xMemberCall() = default;

  // `function` may be null: the call is then empty but keeps its object.
  template <class C>
  xMemberCall(C* object, R (C::*function)(Args...)) : object_(object), ops_(&kOps<C>), empty_(function == nullptr) {
    static_assert(sizeof(function) <= sizeof(storage_), "member function pointer larger than expected");
    std::memcpy(storage_, &function, sizeof function);
  }

  bool empty() const { return empty_; }
  bool sameFunction(const xMemberCall& other) const {
    if (empty_ || other.empty_) return empty_ && other.empty_;
    return *ops_->type == *other.ops_->type && ops_->equal(storage_, other.storage_);
  }
  // Only for a call that is not empty.
  R operator()(Args... args) const { return ops_->invoke(object_, storage_, std::forward<Args>(args)...); }

 private:
  struct Ops {
    const std::type_info* type;
    R (*invoke)(void* object, const unsigned char* storage, Args... args);
    bool (*equal)(const unsigned char* a, const unsigned char* b);
  };

  template <class C>
  static R (C::*functionOf(const unsigned char* storage))(Args...) {
    R (C::*function)(Args...);
    std::memcpy(&function, storage, sizeof function);
    return function;
  }
  template <class C>
  static R invokeAs(void* object, const unsigned char* storage, Args... args) {
    return (static_cast<C*>(object)->*functionOf<C>(storage))(std::forward<Args>(args)...);
  }
  template <class C>
  static bool equalAs(const unsigned char* a, const unsigned char* b) {
    return functionOf<C>(a) == functionOf<C>(b);
  }
  template <class C>
  static inline const Ops kOps{&typeid(R (C::*)(Args...)), &invokeAs<C>, &equalAs<C>};

  void* object_ = nullptr;
  const Ops* ops_ = nullptr;
  bool empty_ = true;
  alignas(void*) unsigned char storage_[2 * sizeof(void*)] = {};
};
