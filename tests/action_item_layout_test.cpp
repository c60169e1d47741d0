// The virtual table of ActionItem: the host calls an operator's virtual
// operations through its own class layout, so their slots must follow the
// host's order, with the destructor's two entries (complete and deleting)
// between clearHDFile and createFromXML.
#include "host/ActionItem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// The vtable slot of a virtual member function. Under the Itanium C++ ABI
// (GCC and Clang on Linux) a pointer to a virtual member function holds
// 1 + the byte offset of its slot in the vtable.
template <typename F>
int64_t slotOf(F f)
{
    static_assert(sizeof(F) == 2 * sizeof(void*), "an Itanium member function pointer");
    uintptr_t raw = 0;
    std::memcpy(&raw, &f, sizeof raw);
    EXPECT_EQ(raw % sizeof(void*), 1u) << "not a virtual function";
    return int64_t(raw / sizeof(void*));
}

TEST(ActionItemLayout, VirtualOperationsTakeTheHostsSlots)
{
    const int64_t order[] = {
        slotOf(&ActionItem::typeName),
        slotOf(&ActionItem::createEditor),
        slotOf(&ActionItem::icon),
        slotOf(&ActionItem::addPinIn),
        slotOf(&ActionItem::addPinOut),
        slotOf(&ActionItem::removePinIn),
        slotOf(&ActionItem::removePinOut),
        slotOf(&ActionItem::description),
        slotOf(&ActionItem::openOperatorHelp),
        slotOf(&ActionItem::getFileTypes),
        slotOf(&ActionItem::categories),
        slotOf(&ActionItem::keywords),
        slotOf(&ActionItem::getAlternativeNames),
        slotOf(&ActionItem::clone),
        slotOf(&ActionItem::saveXML),
        slotOf(&ActionItem::init),
        slotOf(&ActionItem::close),
        slotOf(&ActionItem::installRowCallback),
        slotOf(&ActionItem::wakeAll),
        slotOf(&ActionItem::currentCompletion),
        slotOf(&ActionItem::completionIn2Pass),
        slotOf(&ActionItem::canRunInParallel),
        slotOf(&ActionItem::fullTableRequiredToComputeMetas),
        slotOf(&ActionItem::getHDFile),
        slotOf(&ActionItem::getHDTime),
        slotOf(&ActionItem::clearHDFile),
    };
    const int64_t count = int64_t(std::size(order));
    for (int64_t k = 0; k < count; ++k)
        EXPECT_EQ(order[k], k) << "operation " << k << " in the host's order";
    // The destructor's two entries, then createFromXML.
    EXPECT_EQ(slotOf(&ActionItem::createFromXML), count + 2);
}

}  // namespace
