// TttBaseSession: the operations the base session does not carry out. The client session overrides
// the ones the server does; the rest answer 0x3001, most of them after the box naming the
// operation.
#include <string>

#include "zeclient/engine/base_session.h"

namespace ze {

// Builds the name "TttBaseSession.<operation>" and hands it to NotSupported. Whatever that call
// answers is passed back unchanged, so every operation below that uses this helper reports the
// same way.
TzeResult TttBaseSession::Unsupported(std::string_view operation) {
  return NotSupported("TttBaseSession." + std::string(operation));
}

// The quiet form is used here by three operations only: CfgPosition, CfgSave and GetLdName. They
// get the same prefixed name and NotSupportedQuiet's result.
TzeResult TttBaseSession::UnsupportedQuiet(std::string_view operation) {
  return NotSupportedQuiet("TttBaseSession." + std::string(operation));
}

// The parameters are left unnamed because the base reads none of them. The same holds for every
// operation in this file.
TzeResult TttBaseSession::AddAlias(uintptr_t, const char*, const char*, const char*, bool) {
  return Unsupported("AddAlias");
}
TzeResult TttBaseSession::AddPassword(const char*) { return Unsupported("AddPassword"); }
// The output buffer is never written. A caller must check the result before reading it, and the
// same goes for every char* or uint8_t* output here.
TzeResult TttBaseSession::CfgBuildPath(uintptr_t, const char*, const char*, const char*, char*) {
  return Unsupported("CfgBuildPath");
}
TzeResult TttBaseSession::CfgGetHelp(uintptr_t, const char*, char*) {
  return Unsupported("CfgGetHelp");
}
TzeResult TttBaseSession::CfgGetNextNode(uintptr_t, char*) {
  return Unsupported("CfgGetNextNode");
}
TzeResult TttBaseSession::CfgMerge(uintptr_t, uintptr_t) { return Unsupported("CfgMerge"); }
TzeResult TttBaseSession::CfgPosition(uintptr_t, const char*) {
  return UnsupportedQuiet("CfgPosition");
}
TzeResult TttBaseSession::CfgSave(uintptr_t, const char*, bool) {
  return UnsupportedQuiet("CfgSave");
}
TzeResult TttBaseSession::CfgTranslate(uintptr_t, const char*, uint16_t, char*) {
  return Unsupported("CfgTranslate");
}
// The handle is taken by reference but left as it was, so a caller cannot tell from the handle
// alone whether anything was closed.
TzeResult TttBaseSession::CloseConfigFile(uintptr_t&) { return Unsupported("CloseConfigFile"); }
TzeResult TttBaseSession::CloseFieldXlt(uintptr_t) { return Unsupported("CloseFieldXlt"); }
TzeResult TttBaseSession::DeleteAlias(uintptr_t, const char*) {
  return Unsupported("DeleteAlias");
}
TzeResult TttBaseSession::DropPassword(const char*) { return Unsupported("DropPassword"); }
TzeResult TttBaseSession::GetErrorContext(int16_t, char*) {
  return Unsupported("GetErrorContext");
}
TzeResult TttBaseSession::GetErrorInfo(bool, uint8_t*) { return Unsupported("GetErrorInfo"); }
TzeResult TttBaseSession::GetErrorString(TzeResult, char*) {
  return Unsupported("GetErrorString");
}
TzeResult TttBaseSession::GetFieldTypeDesc(const char*, const char*, const char*, uint8_t*) {
  return Unsupported("GetFieldTypeDesc");
}
TzeResult TttBaseSession::GetIndexTypeDesc(const char*, const char*, uint8_t*) {
  return Unsupported("GetIndexTypeDesc");
}
TzeResult TttBaseSession::GetLdName(const char*, const char*, char*) {
  return UnsupportedQuiet("GetLdName");
}
TzeResult TttBaseSession::GetTableTypeDesc(const char*, const char*, uint8_t*) {
  return Unsupported("GetTableTypeDesc");
}
TzeResult TttBaseSession::LoadDriver(const char*) { return Unsupported("LoadDriver"); }
// The table pointer is not assigned. On this answer it keeps whatever the caller put in it, and
// there is no cursor to free.
TzeResult TttBaseSession::OpenCfgInfoList(uintptr_t, uint32_t, uint32_t, const char*,
                                          TttBaseTable*&) {
  return Unsupported("OpenCfgInfoList");
}
// The configuration handle stays as passed in. No configuration is opened, so no CloseConfigFile
// should follow.
TzeResult TttBaseSession::OpenConfigFile(const char*, bool, uintptr_t&) {
  return Unsupported("OpenConfigFile");
}
// Like the other list openers here, this creates no TttBaseTable. The reference is left untouched.
TzeResult TttBaseSession::OpenDatabaseList(TttBaseTable*&) {
  return Unsupported("OpenDatabaseList");
}
TzeResult TttBaseSession::OpenFieldTypesList(const char*, const char*, TttBaseTable*&) {
  return Unsupported("OpenFieldTypesList");
}
TzeResult TttBaseSession::OpenFieldXlt(const char*, const char*, const char*, uintptr_t&) {
  return Unsupported("OpenFieldXlt");
}
TzeResult TttBaseSession::OpenIndexTypesList(const char*, TttBaseTable*&) {
  return Unsupported("OpenIndexTypesList");
}
TzeResult TttBaseSession::OpenTableTypesList(const char*, TttBaseTable*&) {
  return Unsupported("OpenTableTypesList");
}
// Neither buffer is touched: the source is not read and the destination is not written.
TzeResult TttBaseSession::TranslateField(uintptr_t, const uint8_t*, uint8_t*) {
  return Unsupported("TranslateField");
}
TzeResult TttBaseSession::TranslateRecordStructure(const char*, uint16_t, const uint8_t*,
                                                   const char*, const char*, uint8_t*, bool) {
  return Unsupported("TranslateRecordStructure");
}
// All three spans and the database reference go unused. The database pointer is left as the caller
// passed it.
TzeResult TttBaseSession::OpenDatabaseInternal(std::span<const uint8_t>, uint32_t, uint32_t,
                                               const char*, uint16_t, std::span<const uint8_t>,
                                               std::span<const uint8_t>, TttBaseDatabase*&) {
  return Unsupported("OpenDatabaseInternal");
}

}  // namespace ze
