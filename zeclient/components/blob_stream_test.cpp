#include "zeclient/components/blob_stream.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zeclient/base/le_bytes.h"
#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/table.h"

namespace ze {
namespace {

using Request = testing::FakeCommsEngine::Sent;
using testing::TableServerStub;

// BLOBs kept as a server keeps them: by number, written in place. Requests of other kinds are
// left to the stub.
struct BlobServer {
  std::map<uint32_t, std::string> blobs;
  uint32_t lastBlob = 0;
  uint32_t failId = 0;  // the next request of this kind fails with failResult
  TzeResult failResult = 0;

  std::optional<TzeResult> Play(const Request& s, std::vector<uint8_t>& reply) {
    if (failResult != 0 && s.id == failId) {
      const TzeResult result = failResult;
      failResult = 0;
      return result;
    }
    const uint8_t* body = s.body.data();
    switch (s.id) {
      case 0x600:
        blobs[++lastBlob];
        reply = testing::U32Bytes(lastBlob);
        return kResultOk;
      case 0x602: {
        const std::string& blob = blobs[LoadU32(body + 4)];
        const uint32_t offset = LoadU32(body + 8);
        if (offset >= blob.size()) return kResultEndOfBlob;
        const std::string part = blob.substr(offset, LoadU32(body + 12));
        reply = testing::U32Bytes(static_cast<uint32_t>(part.size()));
        reply.insert(reply.end(), part.begin(), part.end());
        return kResultOk;
      }
      case 0x603:
        reply = testing::U32Bytes(static_cast<uint32_t>(blobs[LoadU32(body + 4)].size()));
        return kResultOk;
      case 0x604:
        blobs[LoadU32(body + 4)].resize(LoadU32(body + 8));
        return kResultOk;
      case 0x605: {
        std::string& blob = blobs[LoadU32(body + 4)];
        const uint32_t offset = LoadU32(body + 8);
        const uint32_t length = LoadU32(body + 12);
        if (blob.size() < offset + length) blob.resize(offset + length);
        blob.replace(offset, length, reinterpret_cast<const char*>(body + 16), length);
        return kResultOk;
      }
      default:
        return std::nullopt;
    }
  }
};

// The accounts table with a memo NOTAS, on a stub that keeps BLOBs.
class BlobStreamTest : public testing::ComponentsTest {
 protected:
  void SetUp() override {
    UseOwnEngine();
    // Shared with the stubs, which may outlive this fixture.
    prepare_ = [blobs = blobs_](TableServerStub& stub) {
      testing::FillAccounts(stub, {});
      stub.dictionary.AddField("NOTAS", "", 19, 0, 0, false);
      for (const char* code : {"1", "2"}) {
        std::string codeField(11, '\0');
        codeField.replace(0, 1, code);
        stub.records.push_back(stub.Record({codeField.data(), nullptr, nullptr, nullptr}));
      }
      stub.intercept = [blobs](const Request& s, std::vector<uint8_t>& reply) {
        return blobs->Play(s, reply);
      };
    };
    table_ = std::make_unique<TzeTable>();
    table_->SetName("Contas");
    table_->SetDatabaseName("GERAIS");
    table_->SetTableName("CONTAS");
    table_->Open();
  }

  std::unique_ptr<rtl::TStream> Stream(db::TBlobStreamMode mode) {
    return table_->CreateBlobStream(table_->FieldByName("NOTAS"), mode);
  }
  void FailNext(uint32_t id, TzeResult result) {
    blobs_->failId = id;
    blobs_->failResult = result;
  }
  const std::string& Blob(uint32_t number) { return blobs_->blobs[number]; }

  std::shared_ptr<BlobServer> blobs_ = std::make_shared<BlobServer>();
  std::unique_ptr<TzeTable> table_;
};

TEST_F(BlobStreamTest, ReadsWritesAndSeeksWithinTheBlob) {
  table_->Edit();
  auto stream = Stream(db::bmWrite);
  stream->WriteBuffer("0123456789", 10);
  EXPECT_EQ(Blob(1), "0123456789");
  EXPECT_EQ(stream->Seek(0, rtl::SeekOrigin::End), 10);
  EXPECT_EQ(stream->Seek(-4, rtl::SeekOrigin::End), 6);
  EXPECT_EQ(stream->Seek(-7, rtl::SeekOrigin::Current), 0);
  EXPECT_EQ(stream->Seek(-1, rtl::SeekOrigin::Beginning), 0);
  EXPECT_EQ(stream->Seek(3, rtl::SeekOrigin::Beginning), 3);
  char buffer[16] = {};
  EXPECT_EQ(stream->Read(buffer, 16), 7);
  EXPECT_EQ(std::string(buffer, 7), "3456789");
  EXPECT_EQ(stream->Read(buffer, 16), 0);  // the end of the BLOB is no error

  // A failed write raises with its code and leaves the position.
  FailNext(0x605, 0x2C0C);
  int32_t code = 0;
  try {
    stream->Write("x", 1);
  } catch (const EzeDatabaseError& e) {
    code = e.ErrorCode();
  }
  EXPECT_EQ(code, 0x2C0C);
  EXPECT_EQ(stream->Position(), 10);
  // An offset past the end reads nothing, quietly; other read failures raise.
  FailNext(0x602, kResultInvalidBlobOffset);
  stream->SetPosition(2);
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  FailNext(0x602, 0x2C0C);
  EXPECT_THROW(stream->Read(buffer, 4), EzeDatabaseError);
  stream->SetSize(4);
  EXPECT_EQ(Blob(1), "0123");
}

TEST_F(BlobStreamTest, AStreamNeverOutlivesTheRecordBufferItWorksOn) {
  table_->Edit();
  table_->FieldByName("NOTAS")->SetAsString("nota");
  table_->Post();
  char buffer[8];

  // Each of these lets the record go while the stream is still there: reads, writes and the
  // stream's end then touch no buffer.
  auto stream = Stream(db::bmRead);
  EXPECT_EQ(stream->Read(buffer, 2), 2);
  table_->Next();
  EXPECT_EQ(stream->Read(buffer, 2), 0);
  table_->First();
  stream = Stream(db::bmRead);
  table_->SetIndexName("");  // the buffers are made again for the index
  EXPECT_EQ(stream->Read(buffer, 2), 0);
  stream = Stream(db::bmRead);
  table_->Close();
  EXPECT_EQ(stream->Read(buffer, 8), 0);
  EXPECT_EQ(stream->Size(), 0);
  table_->Open();
  table_->Edit();
  stream = Stream(db::bmReadWrite);
  table_.reset();
  EXPECT_EQ(stream->Write("x", 1), 0);
  stream.reset();
  EXPECT_EQ(Blob(1), "nota");
}

TEST_F(BlobStreamTest, AFilteringTableGivesNoAccessToItsBlobs) {
  std::string error;
  table_->SetFilterEval(zeeLocal);
  table_->SetOnFilterRecord([&](db::TDataSet& dataSet, bool& accept) {
    try {
      dataSet.CreateBlobStream(dataSet.FieldByName("NOTAS"), db::bmRead);
    } catch (const EzeDatabaseError& e) {
      error = e.what();
    }
    accept = true;
  });
  table_->SetFiltered(true);
  EXPECT_EQ(error,
            "ZovadEzare: NOTAS: No access to field whilst table is being filtered [no error code]");
  EXPECT_EQ(table_->State(), db::dsBrowse);
}

}  // namespace
}  // namespace ze
