// Field types, field, index and validity descriptors, and the small mappings of the server
// requests, translated between the ZovadEzare data dictionary and the BDE-style records.
//
// ZovadEzare field types (the data dictionary's): 0 boolean, 1 character, 2 wide character, 3 byte,
// 4 16-bit word, 5 32-bit word, 6 8-bit integer, 7 16-bit integer, 8 32-bit integer, 9
// auto-increment, 10 single, 11 double, 12 extended, 13 comp, 14 currency, 15 date (day number),
// 16 time (seconds of the day), 17 date-time, 18-24 BLOBs (18 binary, 19 memo, 20 formatted memo,
// 21 OLE, 22 graphic, 23 dBASE OLE, 24 typed binary), 45 byte array, 46 short string, 47 short
// ANSI string, 48 zero-terminated string, 49 zero-terminated ANSI string, 50 wide string.
#pragma once

#include <cstdint>

#include "zeclient/base/data_dictionary_descriptors.h"
#include "zeclient/base/index_descriptor.h"
#include "zeclient/engine/bde_records.h"

namespace ze {

struct TBdeFieldType {
  uint16_t type = 0;
  uint16_t length = 0;
  uint16_t subType = 0;

  bool operator==(const TBdeFieldType&) const = default;
};

struct TzeFieldType {
  uint8_t type = 0;
  int32_t length = 0;

  bool operator==(const TzeFieldType&) const = default;
};

// The BDE type, length and subtype a ZovadEzare field is described with (only the type's low 7
// bits count). A wide-string type longer than 8192 bytes is a memo BLOB. Any other type raises
// EzeClientException 717 "Invalid Parameter".
TBdeFieldType ConvertFieldTypeToBde(uint8_t zeType, int32_t length);
// The ZovadEzare type and length that holds a BDE field. A BLOB of an unknown subtype, VARBYTES
// over 256 units and any other type raise EzeClientException 717.
TzeFieldType MapBdeFieldTypeToZe(uint16_t bdeType, uint16_t subType, int32_t units);

// The physical descriptor of a dictionary field (ZovadEzare type in the type word).
FLDDesc ConvertFieldDescToFld(const TzeFieldDescriptor& field);
// The logical descriptor (BDE type) of a physical one; offsets are left 0 for the cursor to set.
FLDDesc ConvertFldDescToBde(const FLDDesc& physical);
// The BDE index descriptor of a dictionary index. More than 16 key fields (or a count below -1)
// cannot be described: EzeClientException 717.
IDXDesc ConvertIndexDescToBde(const TzeIndexDescriptor& index);
// The BDE validity descriptor of a dictionary validity record: each value present is copied as
// the field stores it.
VCHKDesc ConvertValidityToBde(const TzeValidityDescriptor& validity, uint16_t fieldNumber,
                              bool required);

// Request bytes of the cursor requests.
uint8_t MapLockType(uint32_t bdeLock);        // write 1 -> 2, read 2 -> 1, else 0
uint8_t MapSearchCond(uint32_t bdeCondition);  // 1 and 2 kept, else 0
uint8_t ReadWriteFlag(uint32_t bdeOpenMode);   // 1 for read-write (0)
uint8_t SharedFlag(uint32_t bdeShareMode);     // 1 for shared (0)

}  // namespace ze
