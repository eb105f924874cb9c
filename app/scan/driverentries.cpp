/*
 * Fills the table of driver function pointers by name. One macro list generates both the setters
 * and the names, so the same index means the same function in both, and binding walks a range of
 * these indexes.
 */
#include "driverentries.h"

namespace {

using EntrySetter = void (*)(DriverEntryTable&, QFunctionPointer);

// One setter per entry, in table order: each turns the untyped address into
// the entry's own pointer type.
#define QM_APP_ENTRY_SETTER(name)                                   \
    [](DriverEntryTable& e, QFunctionPointer f) { e.name = reinterpret_cast<PFN_##name>(f); },
const EntrySetter kSetters[] = {QM_APP_DRIVER_ENTRIES(QM_APP_ENTRY_SETTER)};
#undef QM_APP_ENTRY_SETTER

} // namespace

#define QM_APP_ENTRY_NAME(name) #name,
const char* const kDriverEntryNames[] = {QM_APP_DRIVER_ENTRIES(QM_APP_ENTRY_NAME)};
#undef QM_APP_ENTRY_NAME

const std::size_t kDriverEntryCount = sizeof(kDriverEntryNames) / sizeof(kDriverEntryNames[0]);

static_assert(sizeof(kSetters) / sizeof(kSetters[0]) == 42, "the application binds 42 functions");

void bindDriverEntries(DriverEntryTable& entries, const DriverResolver& resolve, std::size_t first,
                       std::size_t last)
{
    // A range end beyond the table stops at its last entry. An empty resolver sets the range's
    // entries to null, which unbinds them.
    for (std::size_t i = first; i < last && i < kDriverEntryCount; ++i)
        kSetters[i](entries, resolve ? resolve(kDriverEntryNames[i]) : nullptr);
}
