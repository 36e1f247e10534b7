/* A full scan through pxlib: PX_get_record for each record, then each field decoded by type
 * with the library's own value functions, the way a program reading a table with it would. */
#include "bench/paradox_scan_pxlib.h"

#include <paradox.h>
#include <stdlib.h>
#include <string.h>

/* The allocation hooks given to PX_new2 pass straight to malloc, realloc and free, ignoring the
   document and the caller's name. */
static void* Allocate(pxdoc_t* doc, size_t size, const char* caller) {
  (void)doc;
  (void)caller;
  return malloc(size);
}
static void* Reallocate(pxdoc_t* doc, void* mem, size_t size, const char* caller) {
  (void)doc;
  (void)caller;
  return realloc(mem, size);
}
static void Free(pxdoc_t* doc, void* mem) {
  (void)doc;
  free(mem);
}
/* Drops pxlib's error messages, so a failure shows only through return values. */
static void Quiet(pxdoc_t* doc, int type, const char* msg, void* data) {
  (void)doc;
  (void)type;
  (void)msg;
  (void)data;
}

int PxlibScanTable(const char* path, struct PxlibScan* result) {
  memset(result, 0, sizeof *result);
  pxdoc_t* doc = PX_new2(Quiet, Allocate, Reallocate, Free);
  if (doc == NULL) return -1;
  if (PX_open_file(doc, path) < 0) {
    PX_delete(doc);
    return -1;
  }
  const int fieldCount = PX_get_num_fields(doc);
  const int recordCount = PX_get_num_records(doc);
  pxfield_t* fields = PX_get_fields(doc);
  /* One buffer is allocated for all records, and PX_get_record overwrites it on every call. */
  char* record = malloc((size_t)PX_get_recordsize(doc));
  for (int n = 0; n < recordCount; ++n) {
    /* A record that cannot be read ends the scan; the records before it stay counted and the
       function still returns 0. */
    if (PX_get_record(doc, n, record) == NULL) break;
    ++result->records;
    /* Fields sit back to back in record order, each px_flen bytes wide, so a field's offset is the
       sum of the widths before it. */
    int offset = 0;
    for (int i = 0; i < fieldCount; ++i) {
      char* p = record + offset;
      const int len = fields[i].px_flen;
      offset += len;
      switch (fields[i].px_ftype) {
        case pxfAlpha: {
          char* text = NULL;
          /* A result above 0 with non-null text counts as a value; anything else, an empty string
             included, counts as blank, as a varNull does on the other side. */
          if (PX_get_data_alpha(doc, p, len, &text) > 0 && text != NULL) {
            result->checksum += (double)strlen(text);
            free(text);
          } else {
            ++result->nulls;
          }
          break;
        }
        case pxfShort: {
          short v;
          if (PX_get_data_short(doc, p, len, &v) > 0)
            result->checksum += v;
          else
            ++result->nulls;
          break;
        }
        case pxfLong:
        case pxfAutoInc:
        /* Dates and times are added as the long pxlib decodes, with no conversion. */
        case pxfDate:
        case pxfTime: {
          long v;
          if (PX_get_data_long(doc, p, len, &v) > 0)
            result->checksum += (double)v;
          else
            ++result->nulls;
          break;
        }
        case pxfNumber:
        case pxfCurrency:
        case pxfTimestamp: {
          double v;
          if (PX_get_data_double(doc, p, len, &v) > 0)
            result->checksum += v;
          else
            ++result->nulls;
          break;
        }
        case pxfLogical: {
          char v;
          if (PX_get_data_byte(doc, p, len, &v) > 0)
            result->checksum += v ? 1 : 0;
          else
            ++result->nulls;
          break;
        }
        /* Fields of any other type add nothing, though the offset has already moved past their
           bytes. */
        default:
          break;
      }
    }
  }
  free(record);
  PX_close(doc);
  PX_delete(doc);
  return 0;
}
