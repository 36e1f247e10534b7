// TttBaseTable: the cursor handle of the BDE-style call interface. The base does on the client
// all that needs no server - client-side filters and record visibility, stepping over records
// they reject, counting by walking, relative moves, appending, block reads and writes, field access
// by number, cursor properties - and answers every other operation "not supported" (0x3001 after
// the information box naming "TttBaseTable.<operation>", or quietly where marked).
//
// A concrete cursor supplies the fetch source by overriding the hooks:
//   GetRecordSize, GetBookmarkSize          sizes of its record and bookmark images
//   FetchNext, FetchPrior, FetchCurrent     one record into a buffer (none: only move or lock);
//                                           0x2202 past the end, 0x2201 before the beginning
//   SetToBegin, SetToEnd, GetBookMark, SetToBookmark, InsertRecord, RelRecordLock
//   LoadFieldDescs                          fills the field descriptors (AddFieldDesc)
//   TranslateGet, TranslatePut              one field's value out of / into a record
//   CompareFieldValues                      orders two filter operands (CompareFilterValues)
// and whichever of the other operations it carries out.
//
// Result convention (bapi_list_item.h): each operation stores its 16-bit result and returns it.
// No operation raises. Buffers: a record buffer holds GetRecordSize() bytes; the fixed-size BDE
// records (bde_records.h) are passed as spans and a span too short for its record gives 0x2702.
//
// Construction and destruction: C++ reaches no derived override from the base constructor or
// destructor, so AfterCreate and BeforeDestroy run the base's (empty) hooks only; a derived cursor
// does its own setting up and closing in its own constructor and destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zeclient/engine/bapi_list_item.h"
#include "zeclient/engine/field_desc_item.h"
#include "zeclient/engine/filter_compare.h"
#include "zeclient/engine/filter_list_item.h"

namespace ze {

// BDE lock requests of the record operations.
inline constexpr uint32_t kNoLock = 0;
inline constexpr uint32_t kWriteLock = 1;
inline constexpr uint32_t kReadLock = 2;
// Translate mode that hands out BDE (logical) types and layouts.
inline constexpr uint32_t kTranslateLogical = 2;
inline constexpr size_t kCursorNameMax = 260;     // table and file names
inline constexpr size_t kCursorIndexNameMax = 31;

class TttBaseTable : public TttBapiListItem {
 public:
  // indexName: none is kept as empty; at most 31 characters are kept. The table name is stored as
  // SetTableName stores it. The cursor registers in `cursors` (its database's open cursors).
  TttBaseTable(TttBapiListItem* database, uint32_t translateMode, uint32_t shareMode,
               uint32_t openMode, uint16_t indexId, std::string_view indexName,
               std::string_view tableName, TttCollection* cursors);
  ~TttBaseTable() override;

  // ----- State
  bool IsOpen() const { return open_; }
  uint32_t TranslateMode() const { return translateMode_; }
  uint32_t ShareMode() const { return shareMode_; }
  uint32_t OpenMode() const { return openMode_; }
  uint16_t IndexId() const { return indexId_; }
  bool FiltersActive() const { return filtersActive_; }
  TttCollection& FieldDescs() { return fieldDescs_; }
  TttCollection& Filters() { return filters_; }

  // ----- Field descriptors (non-virtual)
  // The descriptor of a 1-based field number (descriptors loaded first when there are none);
  // none and false for a number below 1 or above the count.
  bool FieldDescItem(uint16_t fieldNumber, TttFieldDescItem*& item);
  // The 1-based number of the field of that name (case-insensitive); 0 when none.
  uint16_t FieldNumberFromName(std::string_view name);
  // Adds a field descriptor from its physical form (for LoadFieldDescs).
  TttFieldDescItem& AddFieldDesc(const FLDDesc& physical);
  // Recomputes whether any filter is active.
  void UpdateFiltersActive();

  // ----- Properties
  TzeResult GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                    uint16_t& length) override;
  TzeResult SetPropCheck(uint32_t propertyId, bool writing) override;

  // ----- Fetch source and names
  virtual uint32_t GetBookmarkSize() { return 0; }
  virtual std::string GetFileName() const { return fileName_; }
  virtual std::string GetIndexName() const { return indexName_; }
  virtual uint32_t GetRecordSize() { return 0; }
  virtual std::string GetTableName() const { return tableName_; }
  virtual void SetFileName(std::string_view name);   // at most 260 characters
  virtual void SetTableName(std::string_view name);  // at most 260 characters
  virtual bool RecordIsVisible(const uint8_t* record) { return true; }
  virtual bool RecordPassesFilters(const uint8_t* record);
  virtual TzeResult FetchNext(uint32_t lock, uint8_t* record, uint8_t* recordProps);
  virtual TzeResult FetchPrior(uint32_t lock, uint8_t* record, uint8_t* recordProps);
  virtual TzeResult FetchCurrent(uint32_t lock, uint8_t* record, uint8_t* recordProps);
  virtual void LoadFieldDescs() {}
  virtual void BeforeDestroy() {}
  virtual void AfterCreate() {}
  virtual int CompareFieldValues(const TFilterOperand& first, const TFilterOperand& second,
                                 uint16_t partialLength, bool caseInsensitive) {
    return 0;
  }
  // value: the field's length (logical in translate mode 2, else physical) bytes, or none.
  virtual TzeResult TranslateGet(const TttFieldDescItem& field, const uint8_t* record,
                                 uint8_t* value, bool& blank);
  // value: none makes the field blank.
  virtual TzeResult TranslatePut(const TttFieldDescItem& field, uint8_t* record,
                                 const uint8_t* value);

  // ----- The BDE-style cursor operations
  virtual TzeResult AcqTableLock(uint32_t lockType);
  virtual TzeResult ActivateFilter(TttFilterListItem* filter);
  virtual TzeResult AddFilter(uintptr_t clientData, uint16_t priority, bool canAbort,
                              std::span<const uint8_t> tree, TFilterCallback callback,
                              TttFilterListItem*& filter);
  virtual TzeResult AddIndex(std::span<const uint8_t> idxDesc);
  virtual TzeResult AppendRecord(const uint8_t* record);
  virtual TzeResult ApplyDelayedUpdates(uint32_t command);
  virtual TzeResult BeginDelayedUpdates();
  virtual TzeResult BeginLinkMode();
  virtual TzeResult CloneCursor(bool readOnly, TttBaseTable*& cursor);
  virtual TzeResult CloseCursor();
  virtual TzeResult CloseIndex(std::string_view indexName, uint16_t indexId);
  virtual TzeResult CompareBookMarks(const uint8_t* first, const uint8_t* second, int16_t& result);
  virtual TzeResult CompareKeys(const uint8_t* key1, const uint8_t* key2, uint16_t fields,
                                uint16_t length, int16_t& result);
  virtual TzeResult DeactivateFilter(TttFilterListItem* filter);
  virtual TzeResult DeleteIndex(std::string_view indexName, std::string_view tagName,
                                uint16_t indexId);
  virtual TzeResult DeleteRecord(uint8_t* record);
  virtual TzeResult DropFilter(TttFilterListItem* filter);
  virtual TzeResult EndDelayedUpdates();
  virtual TzeResult EmptyTable();
  virtual TzeResult EndLinkMode();
  virtual TzeResult ExtractKey(const uint8_t* record, uint8_t* key);
  virtual TzeResult ForceRecordReread(uint8_t* record);
  virtual TzeResult ForceReread();
  virtual TzeResult FreeBlob(uint8_t* record, uint16_t field);
  virtual TzeResult GetBlob(uint8_t* record, uint16_t field, uint32_t offset, uint32_t length,
                            uint8_t* destination, uint32_t& bytesRead);
  virtual TzeResult GetBlobHeading(uint16_t field, const uint8_t* record, uint8_t* destination);
  virtual TzeResult GetBlobSize(uint8_t* record, uint16_t field, uint32_t& size);
  virtual TzeResult GetBookMark(uint8_t* bookmark);
  virtual TzeResult GetCallBack(uint32_t callbackType, uintptr_t& clientData);
  virtual TzeResult GetCursorProps(std::span<uint8_t> props);
  virtual TzeResult GetDelayedUpdates();
  virtual TzeResult GetExactRecordCount(uint32_t& count);
  virtual TzeResult GetField(uint16_t fieldNumber, const uint8_t* record, uint8_t* value,
                             bool& blank);
  virtual TzeResult GetFieldDescs(std::span<uint8_t> descs);
  virtual TzeResult GetFilterInfo(TttFilterListItem* filter, uint16_t sequenceNumber,
                                  FILTERInfo& info);
  virtual TzeResult GetIndexDesc(uint16_t indexNumber, std::span<uint8_t> desc);
  virtual TzeResult GetIndexDescs(std::span<uint8_t> descs);
  virtual TzeResult GetIndexForField(uint16_t field, bool productionTagOnly,
                                     std::span<uint8_t> desc);
  virtual TzeResult GetIndexSeqNo(std::string_view indexName, uint16_t indexId,
                                  uint16_t& sequenceNumber);
  virtual TzeResult GetLdObj(void*& languageDriver);
  virtual TzeResult GetLinkStatus(TttBaseTable*& master, TttBaseTable*& detail,
                                  TttBaseTable*& sibling);
  virtual TzeResult GetNextRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps);
  virtual TzeResult GetPriorRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps);
  virtual TzeResult GetRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps);
  virtual TzeResult GetRecordCount(uint32_t& count);
  virtual TzeResult GetRecordForKey(bool directKey, uint16_t fieldCount, uint16_t partialLength,
                                    const uint8_t* key, uint8_t* record);
  virtual TzeResult GetRelativeRecord(int32_t offset, uint32_t lock, uint8_t* record,
                                      uint8_t* recordProps);
  virtual TzeResult GetRintDesc(uint16_t sequenceNumber, std::span<uint8_t> desc);
  virtual TzeResult GetSeqNo(uint32_t& sequenceNumber);
  virtual TzeResult GetVchkDesc(uint16_t sequenceNumber, std::span<uint8_t> desc);
  virtual TzeResult InitRecord(uint8_t* record);
  virtual TzeResult InsertRecord(uint32_t lock, const uint8_t* record);
  virtual TzeResult IsRecordLocked(bool& locked);
  virtual TzeResult IsTableLocked(uint32_t lockType, uint16_t& locks);
  // Answers "not shared" and 0 without storing a last result.
  virtual TzeResult IsTableShared(bool& shared);
  virtual TzeResult LinkDetail(TttBaseTable* detail, uint16_t fields, const uint16_t* masterFields,
                               const uint16_t* detailFields);
  virtual TzeResult LinkDetailToExp(TttBaseTable* detail, uint16_t keyLength,
                                    std::string_view masterExpression);
  virtual TzeResult MakePermanent(std::string_view name, bool overwrite);
  virtual TzeResult ModifyRecord(const uint8_t* record, bool releaseLock);
  virtual TzeResult OpenBlob(uint8_t* record, uint16_t field, uint32_t openMode);
  virtual TzeResult OpenIndex(std::string_view indexName, uint16_t indexId);
  virtual TzeResult OpenLockList(bool allUsers, bool allLockTypes, TttBaseTable*& locks);
  virtual TzeResult OpenCursor();
  virtual TzeResult PutBlob(uint8_t* record, uint16_t field, uint32_t offset, uint32_t length,
                            const uint8_t* source);
  virtual TzeResult PutField(uint16_t fieldNumber, uint8_t* record, const uint8_t* value);
  // count: in the records asked for, out the records read; buffer: count record slots.
  virtual TzeResult ReadBlock(uint32_t& count, std::span<uint8_t> buffer);
  virtual TzeResult RegenIndexes();
  virtual TzeResult RegisterCallBack(uint32_t callbackType, uintptr_t clientData);
  virtual TzeResult RelRecordLock(bool all);
  virtual TzeResult RelTableLock(bool all, uint32_t lockType);
  virtual TzeResult ResetRange();
  virtual TzeResult SaveChanges();
  virtual TzeResult SetFieldMap(uint16_t fields, std::span<const uint8_t> fieldDescs);
  virtual TzeResult SetRange(bool keyItself, uint16_t fieldCount1, uint16_t partialLength1,
                             const uint8_t* key1, bool key1Included, uint16_t fieldCount2,
                             uint16_t partialLength2, const uint8_t* key2, bool key2Included);
  virtual TzeResult SetToBegin();
  virtual TzeResult SetToBookmark(const uint8_t* bookmark);
  virtual TzeResult SetToCursor(TttBaseTable* source);
  virtual TzeResult SetToEnd();
  virtual TzeResult SetToKey(uint32_t searchCondition, bool directKey, uint16_t fieldCount,
                             uint16_t partialLength, const uint8_t* key);
  virtual TzeResult SetToRecordNo(uint32_t recordNumber);
  virtual TzeResult SetToSeqNo(uint32_t sequenceNumber);
  virtual TzeResult SwitchToIndex(std::string_view indexName, uint16_t indexId,
                                  bool stayOnRecord);
  virtual TzeResult TruncateBlob(uint8_t* record, uint16_t field, uint32_t length);
  virtual TzeResult UndeleteRecord();
  virtual TzeResult UnlinkDetail();
  virtual TzeResult VerifyField(uint16_t field, const uint8_t* source, bool& blank);
  // As ReadBlock, inserting the records of the buffer.
  virtual TzeResult WriteBlock(uint32_t& count, std::span<uint8_t> buffer);

 protected:
  void SetOpen(bool value) { open_ = value; }
  void SetIndex(uint16_t indexId, std::string_view indexName);
  // 0x3001 with the box naming "TttBaseTable.<operation>", or without it.
  TzeResult Unsupported(std::string_view operation);
  TzeResult UnsupportedQuiet(std::string_view operation);

 private:
  // GetNextRecord and GetPriorRecord: fetch until a record is visible and passes the filters.
  TzeResult StepToVisible(bool forward, uint32_t lock, uint8_t* record, uint8_t* recordProps);
  // ReadBlock and WriteBlock: one record operation per slot.
  TzeResult EachSlot(uint32_t& count, std::span<uint8_t> buffer, bool reading);
  TttFilterListItem* FindFilter(const TttFilterListItem* filter) const;

  bool open_ = false;
  TttCollection fieldDescs_;
  std::string fileName_;
  bool filtersActive_ = false;
  TttCollection filters_;
  std::string indexName_;
  uint16_t indexId_;
  uint32_t openMode_;
  uint32_t shareMode_;
  std::string tableName_;
  uint32_t translateMode_;
};

// A cursor without records: the lists that have nothing to show.
class TzeEmptyTable : public TttBaseTable {
 public:
  TzeEmptyTable(TttBapiListItem* owner, std::string_view tableName, TttCollection* cursors)
      : TttBaseTable(owner, 0, 0, 0, 0, "", tableName, cursors) {}

  // An empty list is always at its start: counting it gives 0, not a failure.
  TzeResult SetToBegin() override;
  TzeResult FetchNext(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;
  TzeResult FetchPrior(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;
};

}  // namespace ze
