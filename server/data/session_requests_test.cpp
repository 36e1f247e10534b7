/*
 * Drives the session-level requests through the DataTest fixture's Call, which sends a request id
 * with a body built by Image (a size, and bytes placed at offsets) and returns the DataReply. A
 * Call given its own std::shared_ptr<void> speaks as a separate connection, and resetting that
 * pointer ends it. The tests check reply shapes and error codes for three things: session ids that
 * only their own connection may end, aliases kept in the data directory's aliases.ini and seen by
 * every connection, and databases opened by path for shared or exclusive use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "server/data/data_testing.h"
#include "server/storage/storage_testing.h"

namespace zesrv::data {
namespace {

using testing::Image;
using testing::Le32;
using testing::U32At;

class SessionRequests : public testing::DataTest {};

TEST_F(SessionRequests, BeginAndEndSession) {
  const DataReply begin = Call(0x200, {});
  ASSERT_EQ(begin.errorCode, 0);
  ASSERT_EQ(begin.data.size(), 4u);
  EXPECT_FALSE(begin.isStream);
  const uint32_t id = U32At(begin.data, 0);
  EXPECT_NE(id, 0u);
  // Each begin draws a fresh id from the service, so a second session never repeats the first.
  EXPECT_NE(U32At(Call(0x200, {}).data, 0), id);

  const DataReply end = Call(0x201, Image(4, {{0, Le32(id)}}));
  EXPECT_EQ(end.errorCode, 0);
  EXPECT_TRUE(end.data.empty());
  // The first end erased the id, so ending it again finds no session: 0x3C08.
  EXPECT_EQ(Call(0x201, Image(4, {{0, Le32(id)}})).errorCode, 0x3C08);
  // A client that logged in itself ends the session it never began with id 0.
  EXPECT_EQ(Call(0x201, Image(4, {})).errorCode, 0);
  // Another connection cannot end this one's session.
  const uint32_t mine = U32At(Call(0x200, {}).data, 0);
  // A separate handle passed to Call speaks as a second connection, whose session set does not
  // hold this id.
  std::shared_ptr<void> other;
  EXPECT_EQ(Call(other, 0x201, Image(4, {{0, Le32(mine)}})).errorCode, 0x3C08);
}

TEST_F(SessionRequests, AliasesAddedAreListedAndKept) {
  const DataReply empty = Call(0x102, {});
  EXPECT_EQ(empty.errorCode, 0);
  EXPECT_TRUE(empty.isStream);
  EXPECT_TRUE(empty.data.empty());

  const auto add = [&](std::string_view name, std::string_view path) {
    return Call(0x104, Image(252, {{0, name}, {32, path}}));
  };
  // Names and paths are length-prefixed: the first byte is the count, so 0x13 is the 19 characters
  // of the path, read back at rows[32] below.
  EXPECT_EQ(add("\x03ZWN", "\x13" "C:\\BREVANT\\CONTABIL").errorCode, 0);
  EXPECT_EQ(add("\x0AZWN_GERAIS", "\x1A" "C:\\BREVANT\\CONTABIL\\GERAIS").errorCode, 0);
  const auto aliasFile = config_.path() / "data" / "aliases.ini";
  const auto before = storage::testing::ReadFile(aliasFile);
  // The same name in other letters: refused, the file as it was.
  EXPECT_EQ(add("\x03zwn", "\x08" "C:\\OTHER").errorCode, 0x3C20);
  EXPECT_EQ(storage::testing::ReadFile(aliasFile), before);
  EXPECT_EQ(add("\x05NOPTH", "").errorCode, 0x3C22);

  const DataReply list = Call(0x102, {});
  EXPECT_EQ(list.errorCode, 0);
  EXPECT_TRUE(list.isStream);
  // Only two rows: the refused duplicate and the pathless alias added nothing.
  ASSERT_EQ(list.data.size(), 2u * 252);
  const std::vector<uint8_t>& rows = list.data;
  EXPECT_EQ(rows[0], 3);
  EXPECT_EQ(std::string(rows.begin() + 1, rows.begin() + 4), "ZWN");
  EXPECT_EQ(rows[32], 19);
  EXPECT_EQ(std::string(rows.begin() + 33, rows.begin() + 52), "C:\\BREVANT\\CONTABIL");
  EXPECT_EQ(rows[252], 10);
  EXPECT_EQ(std::string(rows.begin() + 253, rows.begin() + 263), "ZWN_GERAIS");
  EXPECT_EQ(rows[252 + 32], 26);

  // A new connection (a new client) sees them.
  std::shared_ptr<void> other;
  EXPECT_EQ(Call(other, 0x102, {}).data, rows);
}

TEST_F(SessionRequests, OpenDatabaseByItsPathAndCloseIt) {
  HostDir("BREVANT/CONTABIL");
  const auto open = [&](std::string_view path, std::string_view rw = "\x01",
                        std::string_view shared = "\x01") {
    return Call(0x105, Image(222, {{0, path}, {220, rw}, {221, shared}}));
  };
  const DataReply opened = open("\x13" "C:\\BREVANT\\CONTABIL");
  ASSERT_EQ(opened.errorCode, 0);
  ASSERT_EQ(opened.data.size(), 4u);
  const uint32_t id = U32At(opened.data, 0);
  // The same connection may open the directory again, since both opens set the shared byte.
  EXPECT_EQ(open("\x13" "c:\\brevant\\contabil").errorCode, 0);  // letters of any case

  EXPECT_EQ(open("").errorCode, 0x271E);
  EXPECT_EQ(open("\x0F" "C:\\BREVANT\\NADA").errorCode, 0x3C09);
  EXPECT_EQ(open("\x04/etc").errorCode, 0x3C09);
  // A path that climbs with .. above the directory is refused just like a missing one.
  EXPECT_EQ(open("\x1C" "C:\\BREVANT\\CONTABIL\\..\\..\\..").errorCode, 0x3C09);
  EXPECT_EQ(Call(0x105, Image(221, {{0, "\x03" "C:\\"}})).errorCode, 0x3C02);  // one byte short

  // Exclusive: not while another connection is in the directory, and it keeps others out.
  std::shared_ptr<void> other;
  // The shared byte is left 0, asking for exclusive use, while the default connection is still in
  // the directory: 0x2806.
  EXPECT_EQ(Call(other, 0x105, Image(222, {{0, "\x13" "C:\\BREVANT\\CONTABIL"}, {220, "\x01"}}))
                .errorCode,
            0x2806);

  EXPECT_EQ(Call(0x101, Image(4, {{0, Le32(id)}})).errorCode, 0);
  // The first close removed the id, so the second finds no database.
  EXPECT_EQ(Call(0x101, Image(4, {{0, Le32(id)}})).errorCode, 0x3C09);
}

TEST_F(SessionRequests, AConnectionThatEndsLetsGoOfItsDirectory) {
  HostDir("X");
  std::shared_ptr<void> first;
  // The first connection opens the directory exclusively (byte 221 left 0), so another connection
  // is refused even a shared open.
  ASSERT_EQ(Call(first, 0x105, Image(222, {{0, "\x04" "C:\\X"}, {220, "\x01"}})).errorCode, 0);
  EXPECT_EQ(Call(0x105, Image(222, {{0, "\x04" "C:\\X"}, {220, "\x01"}, {221, "\x01"}}))
                .errorCode,
            0x2806);
  // Ending the first connection closes its databases and lets go of the directory, so the same
  // open now succeeds.
  first.reset();
  EXPECT_EQ(Call(0x105, Image(222, {{0, "\x04" "C:\\X"}, {220, "\x01"}, {221, "\x01"}}))
                .errorCode,
            0);
}

}  // namespace
}  // namespace zesrv::data
