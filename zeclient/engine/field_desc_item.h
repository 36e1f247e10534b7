// TttFieldDescItem: one field of a cursor, described twice - physically (the ZovadEzare type and
// the stored layout) and logically (the BDE type the call interface hands out).
#pragma once

#include <cstdint>

#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/collection.h"

namespace ze {

class TttFieldDescItem : public TttCollectionItem {
 public:
  // Registers in the cursor's field collection; the field number is the position it gets + 1. The
  // logical descriptor is made from the physical one (EzeClientException 717 for a type that has
  // no BDE form).
  TttFieldDescItem(TttCollectionItem* cursor, TttCollection* fields, const FLDDesc& physical);

  uint16_t FieldNumber() const { return fieldNumber_; }
  const FLDDesc& Physical() const { return physical_; }
  const FLDDesc& Logical() const { return logical_; }
  // The cursor lays the logical fields out (their offsets) once it knows them all.
  FLDDesc& Logical() { return logical_; }

 private:
  FLDDesc physical_;
  FLDDesc logical_;
  uint16_t fieldNumber_;
};

}  // namespace ze
