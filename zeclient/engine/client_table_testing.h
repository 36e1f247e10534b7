// For tests of the client table and the list cursors: a client session and database over a comms
// engine without a server (session_testing.h), a table of accounts to open, and its open reply.
//
// The accounts table, as the server would describe it:
//   field 1 CODE    type 48, units 8  -> 9 bytes at 0     (key of BYCODE)
//   field 2 NAME    type 48, units 20 -> 21 bytes at 9    required
//   field 3 BALANCE type 14 (currency) -> 8 bytes at 30
//   field 4 NOTES   type 19 (memo BLOB) -> 4 bytes at 38
//   field 5 OPENED  type 15 (date)     -> 4 bytes at 42
//   field 6 REMARKS type 48, units 9000 -> 9001 bytes at 46 (described as a memo BLOB)
//   null bitmap: 1 byte at 9047; record 9048 bytes
//   block size 16384 (the record is longer than 4096 allows)
//   index 0 "Seq. Access Index" (key 4); index 1 "BYCODE" unique over CODE: key 9 + 1 = 10 bytes,
//   so a bookmark on it is 30 bytes
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/engine/session_testing.h"

namespace ze::testing {

inline constexpr int32_t kAccountsDatabaseId = 7;
inline constexpr int32_t kAccountsCursorId = 0x41;
inline constexpr uint32_t kAccountsRecordSize = 9048;
inline constexpr int32_t kNameField = 2;

inline std::unique_ptr<TzeDataDictionary> AccountsDictionary() {
  auto dictionary = std::make_unique<TzeDataDictionary>(16384);
  dictionary->AddField("CODE", "", 48, 8, 0, false);
  dictionary->AddField("NAME", "", 48, 20, 0, true);
  dictionary->AddField("BALANCE", "", 14, 0, 4, false);
  dictionary->AddField("NOTES", "", 19, 0, 0, false);
  dictionary->AddField("OPENED", "", 15, 0, 0, false);
  dictionary->AddField("REMARKS", "", 48, 9000, 0, false);
  const int32_t code[] = {0};
  dictionary->AddIndex("BYCODE", "", 0, 1, code, false, true, false);
  return dictionary;
}

inline std::vector<uint8_t> StreamBytes(TzeDataDictionary& dictionary) {
  rtl::TMemoryStream stream;
  dictionary.WriteToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The open reply: cursor id, the dictionary's stream form, the index id.
inline std::vector<uint8_t> OpenReply(int32_t cursorId, TzeDataDictionary& dictionary,
                                      int32_t indexId) {
  return Concat({U32Bytes(static_cast<uint32_t>(cursorId)), StreamBytes(dictionary),
                 U32Bytes(static_cast<uint32_t>(indexId))});
}

// A session and a database (server id 7) over a fake comms engine that answers by message id;
// requests without an answer succeed with no data.
class ClientTableRig {
 public:
  using Answer = std::function<TzeResult(const FakeCommsEngine::Sent&, std::vector<uint8_t>&)>;

  ClientTableRig() {
    comms.connected = true;
    comms.answer = [this](const FakeCommsEngine::Sent& request, std::vector<uint8_t>& reply) {
      auto it = answers.find(request.id);
      return it == answers.end() ? kResultOk : it->second(request, reply);
    };
    session = std::make_unique<TzeClientSession>(nullptr, &comms, nullptr, "S", &sessions);
    database = new TZEClientDatabase(session.get(), &comms, {}, {}, 0, nullptr, 0, 0, nullptr,
                                     &session->Databases());
    database->SetServerDatabaseId(kAccountsDatabaseId);
  }

  // Answers 0x500 with the accounts table on the given index.
  void ServeAccounts(int32_t indexId = 1) {
    auto dictionary = AccountsDictionary();
    const std::vector<uint8_t> reply = OpenReply(kAccountsCursorId, *dictionary, indexId);
    answers[kMsgOpenCursor] = [reply](const FakeCommsEngine::Sent&, std::vector<uint8_t>& out) {
      out = reply;
      return kResultOk;
    };
  }
  // Always answers `id` with this result and these bytes.
  void Reply(uint32_t id, TzeResult result, std::vector<uint8_t> bytes = {}) {
    answers[id] = [result, bytes](const FakeCommsEngine::Sent&, std::vector<uint8_t>& out) {
      out = bytes;
      return result;
    };
  }

  // An open accounts cursor (translate mode as given), in the database's cursors.
  TZEClientTable& OpenAccounts(uint32_t translateMode = 0, int32_t indexId = 1) {
    ServeAccounts(indexId);
    auto* table = new TZEClientTable(database, &comms, translateMode, 0, 0,
                                     static_cast<uint16_t>(indexId), "", "ACCOUNTS",
                                     &database->Cursors());
    if (table->OpenCursor() != kResultOk) throw std::runtime_error("accounts did not open");
    comms.sent.clear();
    return *table;
  }

  std::vector<uint8_t> NewRecord(TZEClientTable& table) {
    std::vector<uint8_t> record(table.GetRecordSize());
    table.InitRecord(record.data());
    return record;
  }

  FakeCommsEngine comms;
  std::map<uint32_t, Answer> answers;
  TttCollection sessions;
  std::unique_ptr<TzeClientSession> session;
  TZEClientDatabase* database = nullptr;  // the session's
};

}  // namespace ze::testing
