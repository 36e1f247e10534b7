// The peer side of paradox_scan_bench: a full scan of a Paradox table through pxlib.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct PxlibScan {
  long records;
  long nulls;
  double checksum;  // the same sum of values the bench forms from our own scan
};

// Reads every record of the table with PX_get_record and every field of it with pxlib's value
// functions. Returns 0, or -1 when the table cannot be opened.
int PxlibScanTable(const char* path, struct PxlibScan* result);

#ifdef __cplusplus
}
#endif
