// Reads outside bytes as a server's answers to a table: each request is answered by the bytes -
// a result code, a reply of arbitrary bytes, or the stand-in's own reply with bytes flipped - or,
// when they say so or run out, as a well-behaved server would. Whatever comes back, the table
// opens or refuses with an error, walks and reads its records within their buffers, edits,
// appends, deletes, empties and closes, and gives back everything it took.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/components/table_server_stub_testing.h"

namespace {

using ze::testing::TableServerStub;

// Reads the input bytes in order. Once they run out, Next yields 0 and Take returns what is left,
// so no reader ever goes past size.
class Replies {
 public:
  Replies(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Next() { return Empty() ? 0 : data_[pos_++]; }
  uint16_t Next16() { return static_cast<uint16_t>(Next() | (Next() << 8)); }
  // Returns at most n bytes, and fewer when the input ends first.
  std::vector<uint8_t> Take(size_t n) {
    std::vector<uint8_t> out;
    while (n-- > 0 && !Empty()) out.push_back(Next());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// These are the result codes that case 4 of Answer picks from. control / 8 selects the entry,
// wrapping over the twelve.
constexpr ze::TzeResult kCodes[] = {0x2201, 0x2202, 0x2205, 0x2206, 0x2208, 0x2A0B,
                                    0x2C0C, 0x2C0E, 0x3C54, 0x280B, 0x2501, 0x3302};

// The reply hook is built once per process, inside the engine maker, but the bytes change with
// each input. This pointer is set for the length of one run and cleared after it.
Replies* gReplies = nullptr;

// The low three bits of the control byte choose the answer. 0 to 3 give nullopt, so the stub
// replies normally. 4 gives a listed code with no reply bytes. 5 gives success with up to 2047 raw
// bytes. 6 gives the stub's own reply with up to three bytes XORed. 7 gives any 16-bit code. For
// example, control 0x2C = 44 leaves 44 % 8 = 4 and 44 / 8 = 5, which is kCodes[5] = 0x2A0B, the
// refusal to write that opens the table read-only.
std::optional<ze::TzeResult> Answer(TableServerStub& stub, const TableServerStub::Sent& request,
                                    std::vector<uint8_t>& reply) {
  Replies* replies = gReplies;
  // With no bytes left, every request gets a normal answer, so an empty input runs the whole
  // sequence against a well-behaved server.
  if (replies == nullptr || replies->Empty()) return std::nullopt;
  const uint8_t control = replies->Next();
  switch (control % 8) {
    case 4:
      return kCodes[(control / 8) % std::size(kCodes)];
    case 5:
      reply = replies->Take(replies->Next16() % 2048);
      return ze::kResultOk;
    case 6: {
      const ze::TzeResult result = stub.Play(request, reply);
      // The empty() check and the modulo keep each flipped position inside the reply.
      for (int flips = replies->Next() % 4; flips > 0 && !reply.empty(); --flips) {
        reply[replies->Next16() % reply.size()] ^= replies->Next();
      }
      return result;
    }
    case 7:
      return replies->Next16();
    default:
      return std::nullopt;
  }
}

// The alias matches the DatabaseName the run sets. By the field-defs test, the types 48, 0, 11, 15
// and 19 show as string, Boolean, float, date and memo. Three identical records give the walk
// something to move through.
void Prepare(TableServerStub& stub) {
  stub.aliases = {{"GERAIS", "C:\\DADOS\\GERAIS"}};
  stub.dictionary.AddField("CODIGO", "", 48, 10, 0, true);
  stub.dictionary.AddField("PAGO", "", 0, 0, 0, false);
  stub.dictionary.AddField("SALDO", "", 11, 0, 0, false);
  stub.dictionary.AddField("DATA", "", 15, 0, 0, false);
  stub.dictionary.AddField("OBS", "", 19, 0, 0, false);
  const char code[11] = "1.1";
  const uint8_t paid = 1;
  const double balance = 10.5;
  const int32_t day = 730000;
  for (int i = 0; i < 3; ++i) stub.records.push_back(stub.Record({code, &paid, &balance, &day}));
  // The lambda keeps a reference to the stub. That is sound because the stub is heap-allocated and
  // handed out by its unique_ptr.
  stub.intercept = [&stub](const TableServerStub::Sent& request, std::vector<uint8_t>& reply) {
    return Answer(stub, request, reply);
  };
}

// Installs the engine maker and starts the client engine. The headless message boxes stay in place
// because the single instance is never destroyed.
struct Once {
  Once() {
    ze::SetClientCommsEngineMaker([](const std::string&, ze::TzeProtocolClass) {
      auto stub = std::make_unique<TableServerStub>();
      Prepare(*stub);
      return stub;
    });
    ze::ZedbStartup();
  }
  forms::TScopedHeadlessMessageBoxes boxes;
};

// Runs a step; what the table refuses with an error is what it should do with bad answers.
void Step(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

void ReadFields(ze::TzeTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    db::TField* field = table.Fields()[i];
    // For BLOB fields only the null check is read, while every other field is read as a string.
    Step([&] { field->IsBlob() ? (void)field->IsNull() : (void)field->AsString(); });
  }
}

// Writes one value of the field's kind into each non-BLOB field. Date and time types take a float,
// and any other type takes the integer 7.
void FillFields(ze::TzeTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    db::TField* field = table.Fields()[i];
    if (field->IsBlob()) continue;
    Step([&] {
      switch (field->DataType()) {
        case db::ftString: field->SetAsString("9.9"); break;
        case db::ftBoolean: field->SetAsBoolean(true); break;
        case db::ftDate: case db::ftTime: case db::ftDateTime: field->SetAsFloat(36526); break;
        default: field->SetAsInteger(7); break;
      }
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The instance is leaked on purpose, so setup runs on the first input only.
  static auto* once = new Once;
  (void)once;
  Replies replies(data, size);
  gReplies = &replies;
  {
    auto engine = std::make_unique<ze::TzeCommsEngine>();
    engine->SetCommsEngineName("FUZZ");
    engine->SetProtocol(ze::TzeProtocolType::ptTCPIP);
    engine->SetServerName("STUB@stub");
    engine->SetIsDefault(true);
    auto session = std::make_unique<ze::TzeSession>();
    session->SetSessionName("FUZZ");
    session->SetIsDefault(true);
    auto table = std::make_unique<ze::TzeTable>();
    table->SetDatabaseName("GERAIS");
    table->SetTableName("CONTAS");

    // Open may refuse with an error, and the block below runs only when it succeeded.
    Step([&] { table->Open(); });
    if (table->Active()) {
      // Walks at most eight records, which bounds the work when the answers never report an end.
      for (int n = 0; n < 8 && !table->Eof(); ++n) {
        ReadFields(*table);
        Step([&] { table->Next(); });
      }
      Step([&] { table->Last(); });
      Step([&] { table->Prior(); });
      ReadFields(*table);
      Step([&] { table->RecordCount(); });
      Step([&] { table->GotoBookmark(table->Bookmark()); });
      Step([&] {
        table->Edit();
        FillFields(*table);
        table->Post();
      });
      Step([&] { table->Cancel(); });
      Step([&] {
        table->Append();
        FillFields(*table);
        table->Post();
      });
      Step([&] { table->Cancel(); });
      Step([&] { table->Delete(); });
      // EmptyTable runs here with the table open, and again after Close, to cover both paths.
      Step([&] { table->EmptyTable(); });
    }
    Step([&] { table->Close(); });
    Step([&] { table->EmptyTable(); });
    Step([&] { table->FieldDefs().Update(); });
    // The table is released first so it can give back its uses of the session and engine while
    // they still exist.
    table.reset();
    session.reset();
    engine.reset();
  }
  // After this, any answer asked for outside a run gets nullopt.
  gReplies = nullptr;
  return 0;
}
