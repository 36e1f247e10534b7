/*
 * Routes every TzeObject allocation and release through the pool, by instance size.
 */
#include "zeclient/base/ze_object.h"

#include "zeclient/base/pool.h"

namespace ze {

void* TzeObject::operator new(std::size_t size) { return PoolAllocate(size); }

void TzeObject::operator delete(void* p, std::size_t size) noexcept { PoolReleaseRaw(p, size); }

}  // namespace ze
