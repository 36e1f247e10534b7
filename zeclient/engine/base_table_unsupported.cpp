// TttBaseTable: the operations the base cursor does not carry out. A cursor that can overrides
// them; the base answers 0x3001, most of them after the box naming the operation.
#include <string>

#include "zeclient/engine/base_table.h"

namespace ze {

// Puts the class prefix in front of the operation name before handing it to NotSupported. The test
// shows the resulting box text as the routine name in brackets, for example
// [TttBaseTable.AddIndex].
TzeResult TttBaseTable::Unsupported(std::string_view operation) {
  return NotSupported("TttBaseTable." + std::string(operation));
}

// Same prefixed name as Unsupported, but it goes through NotSupportedQuiet. The tests show no box
// for the operations routed here, SetToSeqNo and UndeleteRecord among them.
TzeResult TttBaseTable::UnsupportedQuiet(std::string_view operation) {
  return NotSupportedQuiet("TttBaseTable." + std::string(operation));
}

// The parameters are unnamed because the base ignores them. The destination buffer and the bool
// flag are left untouched, so a caller must check the result before reading them.
TzeResult TttBaseTable::TranslateGet(const TttFieldDescItem&, const uint8_t*, uint8_t*, bool&) {
  return Unsupported("TranslateGet");
}
TzeResult TttBaseTable::TranslatePut(const TttFieldDescItem&, uint8_t*, const uint8_t*) {
  return Unsupported("TranslatePut");
}
TzeResult TttBaseTable::AcqTableLock(uint32_t) { return Unsupported("AcqTableLock"); }
TzeResult TttBaseTable::AddIndex(std::span<const uint8_t>) { return Unsupported("AddIndex"); }
TzeResult TttBaseTable::ApplyDelayedUpdates(uint32_t) { return Unsupported("ApplyDelayedUpdates"); }
TzeResult TttBaseTable::BeginDelayedUpdates() { return Unsupported("BeginDelayedUpdates"); }
TzeResult TttBaseTable::BeginLinkMode() { return Unsupported("BeginLinkMode"); }
// The out-parameter cursor pointer is not assigned here, so it keeps whatever value the caller
// passed in.
TzeResult TttBaseTable::CloneCursor(bool, TttBaseTable*&) { return Unsupported("CloneCursor"); }
TzeResult TttBaseTable::CloseIndex(std::string_view, uint16_t) { return Unsupported("CloseIndex"); }
// The int16_t& comparison result is never written, so it is meaningless unless the call returned
// success.
TzeResult TttBaseTable::CompareBookMarks(const uint8_t*, const uint8_t*, int16_t&) {
  return Unsupported("CompareBookMarks");
}
TzeResult TttBaseTable::CompareKeys(const uint8_t*, const uint8_t*, uint16_t, uint16_t, int16_t&) {
  return Unsupported("CompareKeys");
}
TzeResult TttBaseTable::DeleteIndex(std::string_view, std::string_view, uint16_t) {
  return Unsupported("DeleteIndex");
}
TzeResult TttBaseTable::DeleteRecord(uint8_t*) { return Unsupported("DeleteRecord"); }
TzeResult TttBaseTable::EndDelayedUpdates() { return Unsupported("EndDelayedUpdates"); }
TzeResult TttBaseTable::EmptyTable() { return Unsupported("EmptyTable"); }
TzeResult TttBaseTable::EndLinkMode() { return Unsupported("EndLinkMode"); }
TzeResult TttBaseTable::ExtractKey(const uint8_t*, uint8_t*) { return Unsupported("ExtractKey"); }
TzeResult TttBaseTable::FreeBlob(uint8_t*, uint16_t) { return Unsupported("FreeBlob"); }
// The uint32_t& length out-parameter stays as the caller set it, since nothing is read.
TzeResult TttBaseTable::GetBlob(uint8_t*, uint16_t, uint32_t, uint32_t, uint8_t*, uint32_t&) {
  return Unsupported("GetBlob");
}
// One of the quiet operations: it answers without a box, like the callback registration pair
// further down.
TzeResult TttBaseTable::GetBlobHeading(uint16_t, const uint8_t*, uint8_t*) {
  return UnsupportedQuiet("GetBlobHeading");
}
TzeResult TttBaseTable::GetBlobSize(uint8_t*, uint16_t, uint32_t&) {
  return Unsupported("GetBlobSize");
}
TzeResult TttBaseTable::GetBookMark(uint8_t*) { return Unsupported("GetBookMark"); }
// Answers quietly, and the uintptr_t& is left unassigned.
TzeResult TttBaseTable::GetCallBack(uint32_t, uintptr_t&) { return UnsupportedQuiet("GetCallBack"); }
TzeResult TttBaseTable::GetDelayedUpdates() { return Unsupported("GetDelayedUpdates"); }
TzeResult TttBaseTable::GetIndexDesc(uint16_t, std::span<uint8_t>) {
  return Unsupported("GetIndexDesc");
}
TzeResult TttBaseTable::GetIndexForField(uint16_t, bool, std::span<uint8_t>) {
  return Unsupported("GetIndexForField");
}
TzeResult TttBaseTable::GetIndexSeqNo(std::string_view, uint16_t, uint16_t&) {
  return Unsupported("GetIndexSeqNo");
}
// None of the three cursor pointer outputs is assigned.
TzeResult TttBaseTable::GetLinkStatus(TttBaseTable*&, TttBaseTable*&, TttBaseTable*&) {
  return Unsupported("GetLinkStatus");
}
TzeResult TttBaseTable::GetRecordForKey(bool, uint16_t, uint16_t, const uint8_t*, uint8_t*) {
  return Unsupported("GetRecordForKey");
}
TzeResult TttBaseTable::GetRintDesc(uint16_t, std::span<uint8_t>) {
  return Unsupported("GetRintDesc");
}
// Answers with a box. SetToSeqNo below answers quietly, so the two sequence-number operations
// behave differently toward the user.
TzeResult TttBaseTable::GetSeqNo(uint32_t&) { return Unsupported("GetSeqNo"); }
TzeResult TttBaseTable::GetVchkDesc(uint16_t, std::span<uint8_t>) {
  return Unsupported("GetVchkDesc");
}
// InsertRecord is refused here too. The test shows TMemoryCursor's WriteBlock inserting records,
// so that cursor provides its own record writes.
TzeResult TttBaseTable::InsertRecord(uint32_t, const uint8_t*) {
  return Unsupported("InsertRecord");
}
// The bool& is left unchanged, so it tells nothing about the lock state when this base answer is
// returned.
TzeResult TttBaseTable::IsRecordLocked(bool&) { return Unsupported("IsRecordLocked"); }
TzeResult TttBaseTable::IsTableLocked(uint32_t, uint16_t&) { return Unsupported("IsTableLocked"); }
TzeResult TttBaseTable::LinkDetail(TttBaseTable*, uint16_t, const uint16_t*, const uint16_t*) {
  return Unsupported("LinkDetail");
}
// Quiet, unlike LinkDetail just above, which shows a box.
TzeResult TttBaseTable::LinkDetailToExp(TttBaseTable*, uint16_t, std::string_view) {
  return UnsupportedQuiet("LinkDetailToExp");
}
TzeResult TttBaseTable::MakePermanent(std::string_view, bool) {
  return Unsupported("MakePermanent");
}
TzeResult TttBaseTable::ModifyRecord(const uint8_t*, bool) { return Unsupported("ModifyRecord"); }
TzeResult TttBaseTable::OpenBlob(uint8_t*, uint16_t, uint32_t) { return Unsupported("OpenBlob"); }
TzeResult TttBaseTable::OpenIndex(std::string_view, uint16_t) { return Unsupported("OpenIndex"); }
TzeResult TttBaseTable::OpenLockList(bool, bool, TttBaseTable*&) {
  return Unsupported("OpenLockList");
}
TzeResult TttBaseTable::PutBlob(uint8_t*, uint16_t, uint32_t, uint32_t, const uint8_t*) {
  return Unsupported("PutBlob");
}
TzeResult TttBaseTable::RegenIndexes() { return Unsupported("RegenIndexes"); }
// Quiet, like GetCallBack, so registering and reading callbacks never shows a box on the base
// cursor.
TzeResult TttBaseTable::RegisterCallBack(uint32_t, uintptr_t) {
  return UnsupportedQuiet("RegisterCallBack");
}
TzeResult TttBaseTable::RelRecordLock(bool) { return Unsupported("RelRecordLock"); }
TzeResult TttBaseTable::RelTableLock(bool, uint32_t) { return Unsupported("RelTableLock"); }
TzeResult TttBaseTable::ResetRange() { return Unsupported("ResetRange"); }
TzeResult TttBaseTable::SetFieldMap(uint16_t, std::span<const uint8_t>) {
  return Unsupported("SetFieldMap");
}
TzeResult TttBaseTable::SetRange(bool, uint16_t, uint16_t, const uint8_t*, bool, uint16_t,
                                 uint16_t, const uint8_t*, bool) {
  return Unsupported("SetRange");
}
// The tests call SetToBegin and SetToEnd successfully on TMemoryCursor, so that cursor answers
// these itself rather than through this refusal.
TzeResult TttBaseTable::SetToBegin() { return Unsupported("SetToBegin"); }
TzeResult TttBaseTable::SetToBookmark(const uint8_t*) { return Unsupported("SetToBookmark"); }
TzeResult TttBaseTable::SetToCursor(TttBaseTable*) { return Unsupported("SetToCursor"); }
TzeResult TttBaseTable::SetToEnd() { return Unsupported("SetToEnd"); }
TzeResult TttBaseTable::SetToKey(uint32_t, bool, uint16_t, uint16_t, const uint8_t*) {
  return Unsupported("SetToKey");
}
// The two record-number and sequence-number positioning calls both answer quietly; the test checks
// that SetToSeqNo leaves no box.
TzeResult TttBaseTable::SetToRecordNo(uint32_t) { return UnsupportedQuiet("SetToRecordNo"); }
TzeResult TttBaseTable::SetToSeqNo(uint32_t) { return UnsupportedQuiet("SetToSeqNo"); }
TzeResult TttBaseTable::SwitchToIndex(std::string_view, uint16_t, bool) {
  return Unsupported("SwitchToIndex");
}
TzeResult TttBaseTable::TruncateBlob(uint8_t*, uint16_t, uint32_t) {
  return Unsupported("TruncateBlob");
}
// Quiet; the test checks that UndeleteRecord adds no box while DeleteRecord above does show one.
TzeResult TttBaseTable::UndeleteRecord() { return UnsupportedQuiet("UndeleteRecord"); }
TzeResult TttBaseTable::UnlinkDetail() { return Unsupported("UnlinkDetail"); }
// The bool& result is never written.
TzeResult TttBaseTable::VerifyField(uint16_t, const uint8_t*, bool&) {
  return Unsupported("VerifyField");
}

}  // namespace ze
