// TttFieldDescItem.
#include "zeclient/engine/field_desc_item.h"

#include "zeclient/engine/field_conversion.h"

namespace ze {

// Should the type have no BDE form, the exception unwinds the registration with the base.
TttFieldDescItem::TttFieldDescItem(TttCollectionItem* cursor, TttCollection* fields,
                                   const FLDDesc& physical)
    : TttCollectionItem(cursor, fields),
      physical_(physical),
      logical_(ConvertFldDescToBde(physical)),
      fieldNumber_(static_cast<uint16_t>(fields == nullptr ? 1 : Index() + 1)) {}

}  // namespace ze
