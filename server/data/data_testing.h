// For tests of the database requests: a configuration directory of its own with drive C: mapped
// to a temporary directory, requests answered the way the wire core answers them, request bodies
// written as literal bytes at the layout's offsets, and a database to make tables in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/data/data_requests.h"
#include "server/storage/storage_testing.h"

namespace zesrv::data::testing {

// A body of `size` zero bytes with literal pieces at their offsets.
inline std::vector<uint8_t> Image(size_t size,
                                  std::initializer_list<std::pair<size_t, std::string_view>> pieces) {
  std::vector<uint8_t> body(size, 0);
  for (const auto& [offset, bytes] : pieces) {
    EXPECT_LE(offset + bytes.size(), size) << "a piece past the end of the body";
    for (size_t i = 0; i < bytes.size() && offset + i < size; ++i)
      body[offset + i] = static_cast<uint8_t>(bytes[i]);
  }
  return body;
}

// A value the server handed out (an id), as the four bytes a request carries it in.
inline std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

inline uint32_t U32At(const std::vector<uint8_t>& data, size_t offset) {
  EXPECT_GE(data.size(), offset + 4);
  if (data.size() < offset + 4) return 0;
  return data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) |
         (static_cast<uint32_t>(data[offset + 3]) << 24);
}

class DataTest : public ::testing::Test {
 protected:
  DataTest() {
    std::ofstream(config_.path() / "platform.ini")
        << "[Drives]\nC=" << drive_.str() << ",fixed\n";
  }

  // The host directory behind C:\<relative>, made.
  std::filesystem::path HostDir(const std::string& relative) {
    const std::filesystem::path dir = drive_.path() / relative;
    std::filesystem::create_directories(dir);
    return dir;
  }

  DataReply Call(uint32_t msgId, const std::vector<uint8_t>& body) {
    return Call(connection_, msgId, body);
  }
  DataReply Call(std::shared_ptr<void>& connection, uint32_t msgId,
                 const std::vector<uint8_t>& body) {
    const auto reply = AnswerDataRequest(connection, msgId, body, log_);
    EXPECT_TRUE(reply.has_value()) << "request " << msgId << " went unanswered";
    return reply.value_or(DataReply{0xFFFF, {}, false});
  }

  // Opens C:\<relative> (made) read-write and shared; returns the database id.
  uint32_t OpenDatabase(const std::string& relative, std::shared_ptr<void>* connection = nullptr) {
    HostDir(relative);
    std::string path = "C:\\" + relative;
    for (char& c : path)
      if (c == '/') c = '\\';
    const std::string pathField = std::string(1, static_cast<char>(path.size())) + path;
    const auto reply = Call(connection ? *connection : connection_, 0x105,
                            Image(222, {{0, pathField}, {220, "\x01"}, {221, "\x01"}}));
    EXPECT_EQ(reply.errorCode, 0);
    return reply.data.size() == 4 ? U32At(reply.data, 0) : 0;
  }

  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
  std::shared_ptr<void> connection_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> log_ = [this](const std::string& l) {
    lines_.push_back(l);
  };
};

// With the database C:\DADOS open, and tables made in it as a client makes them.
class DatabaseTest : public DataTest {
 protected:
  void SetUp() override {
    db_ = OpenDatabase("DADOS");
    dir_ = HostDir("DADOS");
  }

  // 0x514: database id, overwrite, name, then the dictionary to the end.
  DataReply Create(
      std::string_view name, bool overwrite,
      const std::vector<uint8_t>& dictionary = storage::testing::AccountsDictionary()) {
    std::vector<uint8_t> body =
        Image(37, {{0, Le32(db_)}, {4, overwrite ? "\x01" : "\x00"}, {5, name}});
    body.insert(body.end(), dictionary.begin(), dictionary.end());
    return Call(0x514, body);
  }

  uint32_t db_ = 0;
  std::filesystem::path dir_;
};

}  // namespace zesrv::data::testing
