// For the components' tests: a comms engine that plays a server of one database and one table
// without a network. It lists aliases, opens the database and cursors on the table (whose
// dictionary the test builds), walks, counts, inserts, modifies and deletes its records (kept as
// record images), empties it, and records every request. `intercept` may answer any request in
// its stead (return a result), or leave it to the stub (return nothing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/engine/session_testing.h"

namespace ze::testing {

class TableServerStub : public FakeCommsEngine {
 public:
  static constexpr uint32_t kDatabaseId = 7;
  static constexpr uint32_t kCursorId = 11;

  TableServerStub() {
    answer = [this](const Sent& request, std::vector<uint8_t>& reply) {
      if (intercept) {
        if (std::optional<TzeResult> result = intercept(request, reply)) return *result;
      }
      return Play(request, reply);
    };
  }

  // The table's dictionary (fields added by the test); its record images are GetRecordLength()
  // bytes.
  TzeDataDictionary dictionary;
  std::vector<std::vector<uint8_t>> records;
  std::vector<std::pair<std::string, std::string>> aliases;  // name, path
  std::function<std::optional<TzeResult>(const Sent& request, std::vector<uint8_t>& reply)>
      intercept;
  int position = -1;  // -1 before the first record, records.size() past the last
  uint8_t lastLock = 0;

  // A blank record image with the fields' values set through the dictionary (nullptr: null).
  std::vector<uint8_t> Record(const std::vector<const void*>& values) const {
    std::vector<uint8_t> image(static_cast<size_t>(dictionary.GetRecordLength()), 0);
    dictionary.InitRecord(image.data());
    for (size_t i = 0; i < values.size(); ++i) {
      dictionary.SetRecordField(static_cast<int32_t>(i), image.data(), values[i]);
    }
    return image;
  }

  // What the stub answers when nothing intercepts.
  TzeResult Play(const Sent& request, std::vector<uint8_t>& reply) {
    const std::vector<uint8_t>& body = request.body;
    const int size = static_cast<int>(records.size());
    switch (request.id) {
      case 0x102: {  // alias list
        for (const auto& [name, path] : aliases) {
          std::vector<uint8_t> row(252, 0);
          PutShortStr(row, 0, 32, name);
          PutShortStr(row, 32, 220, path);
          reply.insert(reply.end(), row.begin(), row.end());
        }
        return kResultOk;
      }
      case 0x105:  // open database
        reply = U32Bytes(kDatabaseId);
        return kResultOk;
      case 0x500: {  // open cursor: id, dictionary, index id
        rtl::TMemoryStream stream;
        dictionary.WriteToStream(stream);
        reply = U32Bytes(kCursorId);
        reply.insert(reply.end(), stream.Memory(), stream.Memory() + stream.Size());
        const std::vector<uint8_t> index = U32Bytes(0);
        reply.insert(reply.end(), index.begin(), index.end());
        position = -1;
        return kResultOk;
      }
      case 0x700:
        position = -1;
        return kResultOk;
      case 0x701:
        position = size;
        return kResultOk;
      case 0x801:
      case 0x802:
      case 0x800: {
        lastLock = body.size() > 12 ? body[12] : 0;
        if (request.id == 0x801) position = std::min(position + 1, size);
        if (request.id == 0x802) position = std::max(position - 1, -1);
        if (position >= size) return kResultEof;
        if (position < 0) return kResultBof;
        reply = records[static_cast<size_t>(position)];
        return kResultOk;
      }
      case 0x703: {  // bookmark: the position, in the size asked for
        reply.assign(body.size() >= 8 ? LoadU32(body.data() + 4) : 0, 0);
        if (reply.size() >= 4) StoreU32(reply.data(), static_cast<uint32_t>(position));
        return kResultOk;
      }
      case 0x704:
        if (body.size() >= 12) position = static_cast<int32_t>(LoadU32(body.data() + 8));
        return kResultOk;
      case 0x805:  // insert
        records.emplace_back(body.begin() + 13, body.end());
        position = size;
        return kResultOk;
      case 0x806:  // modify
        if (position < 0 || position >= size) return kResultNoCurrentRecord;
        records[static_cast<size_t>(position)].assign(body.begin() + 13, body.end());
        return kResultOk;
      case 0x804:  // delete
        if (position < 0 || position >= size) return kResultNoCurrentRecord;
        records.erase(records.begin() + position);
        return kResultOk;
      case 0x517:
        reply = U32Bytes(static_cast<uint32_t>(size));
        return kResultOk;
      case 0x518:
        records.clear();
        position = -1;
        return kResultOk;
      default:  // closes, unlocks, sessions: done
        return kResultOk;
    }
  }
};

}  // namespace ze::testing
