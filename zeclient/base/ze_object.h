// TzeObject: the root of the library's small objects. Instances live in pooled memory, taken by
// their instance size and given back with it; create them with std::make_unique like any object.
#pragma once

#include <cstddef>
#include <new>

namespace ze {

class TzeObject {
 public:
  TzeObject() = default;
  virtual ~TzeObject() = default;

  // The virtual destructor makes the sized delete see the instance size of the most derived
  // class, the same size the object was taken with.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  static void* operator new[](std::size_t) = delete;
  static void operator delete[](void*) = delete;
};

}  // namespace ze
