/*
 * Tests the emulated NetBIOS only through Netbios and the nb_testing helpers, on adapters 0 and 1.
 * Before every test, NetbiosTest writes its settings into a fresh config directory and resets both
 * adapters. Connect wraps the listen-then-call handshake, and SendOn and ReceiveOn each wrap one
 * asynchronous send or receive. The last two tests run in two processes: the parent starts this
 * same binary again, filtered to NetbiosPeerProcess, and the two meet through the shared
 * rendezvous directory.
 */
#include "platform/netbios/netbios.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/library.h"
#include "platform/kernel/tick.h"
#include "platform/netbios/netbios_testing.h"
#include "platform/testing/test_support.h"

// posix_spawn below passes this environment on, so the peer process inherits ZE_NETBIOS_PEER as
// set by ScopedEnv.
extern char** environ;

namespace win {
namespace {

using nb_testing::AddName;
using nb_testing::AsyncNcb;
using nb_testing::NameOf;
using nb_testing::Reset;
using nb_testing::SetName;

// settings_ is what SetUp writes for [NetBIOS]. A derived fixture can change it in its
// constructor, because gtest calls SetUp only after the fixture is constructed.
class NetbiosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nb_testing::WriteNetbiosSettings(config_.str(), settings_);
    // An ASSERT failure here stops the test before its body runs when either adapter cannot be
    // reset.
    ASSERT_EQ(Reset(0), NRC_GOODRET);
    ASSERT_EQ(Reset(1), NRC_GOODRET);
  }

  // Listens as `server` for anyone and calls it as `client`; returns both session numbers.
  void Connect(const std::string& server, const std::string& client, UCHAR& serverLsn,
               UCHAR& clientLsn) {
    // The listen is posted before the call is submitted: a call that reaches a name with no
    // pending listen is refused with NRC_REMTFUL, as CallsThatFindNoNameOrNoListenAreRefused
    // checks.
    AsyncNcb listen(NCBLISTEN, 0);
    SetName(listen.ncb.ncb_name, server);
    SetName(listen.ncb.ncb_callname, "*");
    ASSERT_EQ(listen.Submit(), NRC_GOODRET);
    AsyncNcb call(NCBCALL, 0);
    SetName(call.ncb.ncb_name, client);
    SetName(call.ncb.ncb_callname, server);
    ASSERT_EQ(call.Submit(), NRC_GOODRET);
    ASSERT_EQ(call.Wait(), NRC_GOODRET);
    ASSERT_EQ(listen.Wait(), NRC_GOODRET);
    // The listen was posted with the wildcard, so its completion must fill ncb_callname with the
    // caller's name.
    EXPECT_EQ(NameOf(listen.ncb.ncb_callname), NameOf(call.ncb.ncb_name));
    serverLsn = listen.ncb.ncb_lsn;
    clientLsn = call.ncb.ncb_lsn;
  }

  static UCHAR SendOn(UCHAR lsn, const std::string& text) {
    AsyncNcb send(NCBSEND, 0);
    send.ncb.ncb_lsn = lsn;
    send.ncb.ncb_buffer = reinterpret_cast<UCHAR*>(const_cast<char*>(text.data()));
    send.ncb.ncb_length = static_cast<WORD>(text.size());
    const UCHAR immediate = send.Submit();
    // A nonzero code from Submit is a refusal on the spot and is returned as it is; otherwise the
    // result is the completion code.
    return immediate != NRC_GOODRET ? immediate : send.Wait();
  }

  // Receives into a buffer of `size` bytes; returns the code and the bytes.
  static UCHAR ReceiveOn(UCHAR lsn, size_t size, std::string& text) {
    std::vector<UCHAR> buffer(size);
    AsyncNcb receive(NCBRECV, 0);
    receive.ncb.ncb_lsn = lsn;
    receive.ncb.ncb_buffer = buffer.data();
    receive.ncb.ncb_length = static_cast<WORD>(size);
    const UCHAR immediate = receive.Submit();
    const UCHAR code = immediate != NRC_GOODRET ? immediate : receive.Wait();
    // The interface rewrites ncb_length to the bytes actually delivered, so text holds only those:
    // for example 6 when a 14-byte message meets a 6-byte buffer.
    text.assign(reinterpret_cast<char*>(buffer.data()), receive.ncb.ncb_length);
    return code;
  }

  testing_support::ScopedConfigDir config_;
  std::string settings_ = "Adapters=0,1";
};

TEST_F(NetbiosTest, EnumerationListsTheConfiguredAdaptersAndTheProbeTellsWhichExist) {
  LANA_ENUM lanas;
  NCB ncb;
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&lanas);
  ncb.ncb_length = sizeof lanas;
  ASSERT_EQ(Netbios(&ncb), NRC_GOODRET);
  ASSERT_EQ(lanas.length, 2);
  EXPECT_EQ(lanas.lana[0], 0);
  EXPECT_EQ(lanas.lana[1], 1);

  NCB probe;
  // 0x7F is no command, so adapter 1 answers NRC_ILLCMD. Adapter 2 is not in Adapters=0,1 and
  // answers NRC_BRIDGE even for the bad command, so the adapter is checked first.
  probe.ncb_command = 0x7F;
  probe.ncb_lana_num = 1;
  EXPECT_EQ(Netbios(&probe), NRC_ILLCMD);
  probe.ncb_lana_num = 2;
  EXPECT_EQ(Netbios(&probe), NRC_BRIDGE);

  // The settings are rewritten after SetUp, and the test expects the next NCBENUM to obey
  // EnumFails without another reset.
  nb_testing::WriteNetbiosSettings(config_.str(), "Adapters=0,1\nEnumFails=1");
  EXPECT_EQ(Netbios(&ncb), NRC_BRIDGE);
}

TEST_F(NetbiosTest, TheLibraryIsFoundByNameOnceRegistered) {
  RegisterNetapi32();
  // The library was registered as "NETAPI32.DLL" but is looked up here in lower case, so the test
  // expects the name match to ignore case.
  const HMODULE module = LoadLibrary("netapi32.dll");
  ASSERT_NE(module, 0u);
  auto entry = reinterpret_cast<UCHAR (*)(NCB*)>(GetProcAddress(module, "Netbios"));
  ASSERT_NE(entry, nullptr);
  NCB probe;
  probe.ncb_command = 0x7F;
  // Command 0x7F answering NRC_ILLCMD shows that the export reaches the real Netbios.
  EXPECT_EQ(entry(&probe), NRC_ILLCMD);
  FreeLibrary(module);
}

TEST_F(NetbiosTest, NamesAreUniquePerAdapterAndNumbered) {
  UCHAR first = 0, second = 0;
  EXPECT_EQ(AddName(0, "ALPHA", &first), NRC_GOODRET);
  EXPECT_EQ(AddName(0, "BETA", &second), NRC_GOODRET);
  // The test requires name numbers from 2 up, distinct for each name.
  EXPECT_GE(first, 2);
  EXPECT_NE(first, second);
  EXPECT_EQ(AddName(0, "ALPHA"), NRC_DUPNAME);
  EXPECT_EQ(AddName(1, "ALPHA"), NRC_GOODRET);  // another adapter, another table
  // The wildcard "*" cannot be registered as a name.
  EXPECT_EQ(AddName(0, "*"), NRC_NOWILD);

  AsyncNcb remove(NCBDELNAME, 0);
  SetName(remove.ncb.ncb_name, "ALPHA");
  ASSERT_EQ(remove.Submit(), NRC_GOODRET);
  EXPECT_EQ(remove.Wait(), NRC_GOODRET);
  // Once deleted, the name can be added again on the same adapter.
  EXPECT_EQ(AddName(0, "ALPHA"), NRC_GOODRET);

  AsyncNcb unknown(NCBDELNAME, 0);
  SetName(unknown.ncb.ncb_name, "NOBODY");
  EXPECT_EQ(unknown.Submit(), NRC_GOODRET);  // taken in; the outcome comes with the completion
  EXPECT_EQ(unknown.Wait(), NRC_NOWILD);
}

TEST_F(NetbiosTest, SessionsKeepMessageBoundariesAndHandOutLongMessagesInParts) {
  ASSERT_EQ(AddName(0, "SERVER"), NRC_GOODRET);
  ASSERT_EQ(AddName(0, "CLIENT"), NRC_GOODRET);
  UCHAR serverLsn = 0, clientLsn = 0;
  ASSERT_NO_FATAL_FAILURE(Connect("SERVER", "CLIENT", serverLsn, clientLsn));

  EXPECT_EQ(SendOn(clientLsn, "one"), NRC_GOODRET);
  EXPECT_EQ(SendOn(clientLsn, "second message"), NRC_GOODRET);
  // An empty send is a message of its own and arrives as an empty message with NRC_GOODRET.
  EXPECT_EQ(SendOn(clientLsn, ""), NRC_GOODRET);
  std::string text;
  EXPECT_EQ(ReceiveOn(serverLsn, 100, text), NRC_GOODRET);
  EXPECT_EQ(text, "one");
  // Boundaries are kept: "one" came alone although 100 bytes were offered. Here the 14-byte
  // "second message" meets 6 bytes, gives "second" with NRC_INCOMP, and the next receive gets the
  // remaining 8.
  EXPECT_EQ(ReceiveOn(serverLsn, 6, text), NRC_INCOMP);
  EXPECT_EQ(text, "second");
  EXPECT_EQ(ReceiveOn(serverLsn, 100, text), NRC_GOODRET);
  EXPECT_EQ(text, " message");
  EXPECT_EQ(ReceiveOn(serverLsn, 100, text), NRC_GOODRET);
  EXPECT_EQ(text, "");

  // And the other way.
  EXPECT_EQ(SendOn(serverLsn, "reply"), NRC_GOODRET);
  EXPECT_EQ(ReceiveOn(clientLsn, 100, text), NRC_GOODRET);
  EXPECT_EQ(text, "reply");
}

std::atomic<int> g_posted{0};
// Success adds 1 and any other code adds 100, so a total of exactly 1 means one post routine ran,
// with NRC_GOODRET.
void CountPost(NCB* ncb) { g_posted += ncb->ncb_cmd_cplt == NRC_GOODRET ? 1 : 100; }

TEST_F(NetbiosTest, SynchronousCommandsAndPostRoutines) {
  ASSERT_EQ(AddName(0, "SERVER"), NRC_GOODRET);
  ASSERT_EQ(AddName(0, "CLIENT"), NRC_GOODRET);
  UCHAR serverLsn = 0, clientLsn = 0;
  ASSERT_NO_FATAL_FAILURE(Connect("SERVER", "CLIENT", serverLsn, clientLsn));

  std::string text = "posted";
  NCB send;
  send.ncb_command = NCBSEND | ASYNCH;
  send.ncb_lsn = clientLsn;
  send.ncb_buffer = reinterpret_cast<UCHAR*>(text.data());
  send.ncb_length = static_cast<WORD>(text.size());
  send.ncb_post = &CountPost;
  g_posted = 0;  // the test may run again in the same process
  ASSERT_EQ(Netbios(&send), NRC_GOODRET);

  UCHAR buffer[32];
  NCB receive;  // synchronous: returns with the message
  receive.ncb_command = NCBRECV;
  receive.ncb_lsn = serverLsn;
  receive.ncb_buffer = buffer;
  receive.ncb_length = sizeof buffer;
  EXPECT_EQ(Netbios(&receive), NRC_GOODRET);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), receive.ncb_length), "posted");
  // The post routine runs on the interface's own thread and may run after the receive returns, so
  // this polls for up to 10000 × 1 ms.
  for (int i = 0; i < 10000 && g_posted == 0; ++i) ::usleep(1000);
  EXPECT_EQ(g_posted, 1);
}

TEST_F(NetbiosTest, AHangUpReachesThePeerAsSessionClosedAfterWhatWasSent) {
  ASSERT_EQ(AddName(0, "SERVER"), NRC_GOODRET);
  ASSERT_EQ(AddName(0, "CLIENT"), NRC_GOODRET);
  UCHAR serverLsn = 0, clientLsn = 0;
  ASSERT_NO_FATAL_FAILURE(Connect("SERVER", "CLIENT", serverLsn, clientLsn));

  EXPECT_EQ(SendOn(clientLsn, "last words"), NRC_GOODRET);
  NCB hangUp;
  hangUp.ncb_command = NCBHANGUP;
  hangUp.ncb_lsn = clientLsn;
  EXPECT_EQ(Netbios(&hangUp), NRC_GOODRET);
  // Submitting the same NCB again fails because the first hang-up released the session number.
  EXPECT_EQ(Netbios(&hangUp), NRC_SNUMOUT);  // the number is gone

  std::string text;
  EXPECT_EQ(ReceiveOn(serverLsn, 100, text), NRC_GOODRET);
  EXPECT_EQ(text, "last words");
  // Data sent before the hang-up is still delivered. Only after it does the hang-up show as
  // NRC_SCLOSED, and after that the number no longer names a session.
  EXPECT_EQ(ReceiveOn(serverLsn, 100, text), NRC_SCLOSED);
  EXPECT_EQ(ReceiveOn(serverLsn, 100, text), NRC_SNUMOUT);
}

TEST_F(NetbiosTest, CallsThatFindNoNameOrNoListenAreRefused) {
  ASSERT_EQ(AddName(0, "CLIENT"), NRC_GOODRET);
  ASSERT_EQ(AddName(0, "DEAF"), NRC_GOODRET);
  struct Case {
    const char* callee;
    UCHAR code;
  } cases[] = {{"NOBODY", NRC_NOCALL}, {"DEAF", NRC_REMTFUL}};
  for (const Case& c : cases) {
    AsyncNcb call(NCBCALL, 0);
    SetName(call.ncb.ncb_name, "CLIENT");
    SetName(call.ncb.ncb_callname, c.callee);
    const UCHAR immediate = call.Submit();
    // The code is compared whether it came as a refusal at submit or through the completion.
    EXPECT_EQ(immediate == NRC_GOODRET ? call.Wait() : immediate, c.code) << c.callee;
  }
}

TEST_F(NetbiosTest, DatagramsCarryTheSenderNameDirectedAndBroadcast) {
  UCHAR a = 0, b = 0;
  ASSERT_EQ(AddName(0, "SENDER", &a), NRC_GOODRET);
  ASSERT_EQ(AddName(0, "RECEIVER", &b), NRC_GOODRET);
  // The directed receive offers 8 bytes for a 15-byte datagram, and the broadcast receive offers
  // 128 bytes for 6.
  UCHAR directedBuffer[8] = {}, broadcastBuffer[128] = {};
  AsyncNcb directed(NCBDGRECV, 0);
  directed.ncb.ncb_num = b;
  directed.ncb.ncb_buffer = directedBuffer;
  directed.ncb.ncb_length = sizeof directedBuffer;
  ASSERT_EQ(directed.Submit(), NRC_GOODRET);
  AsyncNcb broadcast(NCBDGRECVBC, 0);
  broadcast.ncb.ncb_num = b;
  broadcast.ncb.ncb_buffer = broadcastBuffer;
  broadcast.ncb.ncb_length = sizeof broadcastBuffer;
  // Both receives are posted before any send, since a datagram that finds no receive posted is
  // dropped.
  ASSERT_EQ(broadcast.Submit(), NRC_GOODRET);

  std::string hello = "hello, receiver";
  AsyncNcb send(NCBDGSEND, 0);
  send.ncb.ncb_num = a;
  SetName(send.ncb.ncb_callname, "RECEIVER");
  send.ncb.ncb_buffer = reinterpret_cast<UCHAR*>(hello.data());
  send.ncb.ncb_length = static_cast<WORD>(hello.size());
  ASSERT_EQ(send.Submit(), NRC_GOODRET);
  EXPECT_EQ(directed.Wait(), NRC_INCOMP);  // 8 bytes of 15 fit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(directedBuffer), 8), "hello, r");
  std::string everyone = "to all";
  AsyncNcb sendAll(NCBDGSENDBC, 0);
  sendAll.ncb.ncb_num = a;
  sendAll.ncb.ncb_buffer = reinterpret_cast<UCHAR*>(everyone.data());
  sendAll.ncb.ncb_length = static_cast<WORD>(everyone.size());
  ASSERT_EQ(sendAll.Submit(), NRC_GOODRET);
  EXPECT_EQ(broadcast.Wait(), NRC_GOODRET);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(broadcastBuffer), broadcast.ncb.ncb_length),
            "to all");
  UCHAR senderField[NCBNAMSZ];
  SetName(senderField, "SENDER");
  // Both receives report the sender's name in ncb_callname, not the receiver's.
  EXPECT_EQ(NameOf(broadcast.ncb.ncb_callname), NameOf(senderField));
  EXPECT_EQ(NameOf(directed.ncb.ncb_callname), NameOf(senderField));
}

TEST_F(NetbiosTest, CancelEndsAPendingCommandAndReportsOneThatAlreadyCompleted) {
  ASSERT_EQ(AddName(0, "SERVER"), NRC_GOODRET);
  AsyncNcb listen(NCBLISTEN, 0);
  SetName(listen.ncb.ncb_name, "SERVER");
  SetName(listen.ncb.ncb_callname, "*");
  ASSERT_EQ(listen.Submit(), NRC_GOODRET);
  EXPECT_EQ(listen.ncb.ncb_retcode, NRC_PENDING);

  NCB cancel;
  cancel.ncb_command = NCBCANCEL;
  cancel.ncb_lana_num = 0;
  // NCBCANCEL takes the block to cancel through ncb_buffer.
  cancel.ncb_buffer = reinterpret_cast<UCHAR*>(&listen.ncb);
  EXPECT_EQ(Netbios(&cancel), NRC_GOODRET);
  EXPECT_EQ(listen.Wait(), NRC_CMDCAN);
  // The listen has already completed, so cancelling the same block again answers NRC_CANOCCR.
  EXPECT_EQ(Netbios(&cancel), NRC_CANOCCR);
}

class HangingCallsTest : public NetbiosTest {
 protected:
  // This constructor runs before SetUp, so these are the settings written for every
  // HangingCallsTest.
  HangingCallsTest() { settings_ = "Adapters=0,1\nHangingCalls=0"; }
};

TEST_F(HangingCallsTest, ACallOnAHangingAdapterStaysPendingUntilCancelled) {
  ASSERT_EQ(AddName(0, "CLIENT"), NRC_GOODRET);
  AsyncNcb call(NCBCALL, 0);
  SetName(call.ncb.ncb_name, "CLIENT");
  SetName(call.ncb.ncb_callname, "ANYONE");
  ASSERT_EQ(call.Submit(), NRC_GOODRET);
  // Waiting 50 ms without a completion counts as hanging; only the cancel then completes the call.
  EXPECT_EQ(call.Wait(50), NRC_PENDING);
  NCB cancel;
  cancel.ncb_command = NCBCANCEL;
  cancel.ncb_buffer = reinterpret_cast<UCHAR*>(&call.ncb);
  EXPECT_EQ(Netbios(&cancel), NRC_GOODRET);
  EXPECT_EQ(call.Wait(), NRC_CMDCAN);
}

// --- Another process -------------------------------------------------------------------------

// Runs as the peer process when the parent test starts this binary again.
TEST(NetbiosPeerProcess, HoldsANameAndListens) {
  // Without ZE_NETBIOS_PEER this test skips, so an ordinary run never enters the endless listen
  // loop below.
  if (!std::getenv("ZE_NETBIOS_PEER")) GTEST_SKIP() << "runs only as another test's peer";
  ASSERT_EQ(Reset(0), NRC_GOODRET);
  // The parent tries the name too, to see when it is held here, and gives it back at once when it
  // got it: while it holds it, the name is in use.
  UCHAR added = NRC_INUSE;
  // This makes up to 2000 tries 5 ms apart, about 10 s, and retries only while the parent's probe
  // briefly holds the name.
  for (int i = 0; i < 2000 && added == NRC_INUSE; ++i) {
    added = AddName(0, "PEER");
    if (added == NRC_INUSE) ::usleep(5000);
  }
  ASSERT_EQ(added, NRC_GOODRET);
  // The loop never exits: each completed listen is replaced by a fresh one, and the process ends
  // only when the parent kills it.
  for (;;) {
    AsyncNcb listen(NCBLISTEN, 0);
    SetName(listen.ncb.ncb_name, "PEER");
    SetName(listen.ncb.ncb_callname, "*");
    ASSERT_EQ(listen.Submit(), NRC_GOODRET);
    listen.Wait(INFINITE);
  }
}

TEST_F(NetbiosTest, ANameHeldByAnotherProcessClashesAndItsDeathAbortsTheSession) {
  testing_support::ScopedEnv peer("ZE_NETBIOS_PEER", "1");
  std::string filter = "--gtest_filter=NetbiosPeerProcess.HoldsANameAndListens";
  char* argv[] = {const_cast<char*>("peer"), filter.data(), nullptr};
  pid_t pid = 0;
  // /proc/self/exe reruns this same test binary, and the filter limits it to the peer test.
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ), 0);
  // Reaper kills and reaps the child whenever this test leaves scope, ASSERT failures included.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  // The peer's name shows up as a clash with a name held elsewhere.
  UCHAR code = NRC_GOODRET;
  for (int i = 0; i < 2000; ++i) {
    // NRC_GOODRET means the peer has not added PEER yet, so the name is given straight back, or
    // else the peer would keep seeing NRC_INUSE. NRC_INUSE means the peer now holds it.
    code = AddName(0, "PEER");
    if (code == NRC_INUSE) break;
    if (code == NRC_GOODRET) {  // not there yet: give it back
      AsyncNcb remove(NCBDELNAME, 0);
      SetName(remove.ncb.ncb_name, "PEER");
      remove.Submit();
      remove.Wait();
    }
    ::usleep(5000);
  }
  ASSERT_EQ(code, NRC_INUSE);

  ASSERT_EQ(AddName(0, "CALLER"), NRC_GOODRET);
  // The peer listens just after it has added its name: until then a call finds no one.
  std::unique_ptr<AsyncNcb> call;
  for (int i = 0; i < 2000; ++i) {
    // Each try makes a fresh AsyncNcb and keeps it in call, so its session number is still there
    // after the loop. Any code other than NRC_NOCALL stops the retries and must then be
    // NRC_GOODRET.
    call = std::make_unique<AsyncNcb>(NCBCALL, 0);
    SetName(call->ncb.ncb_name, "CALLER");
    SetName(call->ncb.ncb_callname, "PEER");
    ASSERT_EQ(call->Submit(), NRC_GOODRET);
    code = call->Wait();
    if (code != NRC_NOCALL) break;
    ::usleep(5000);
  }
  ASSERT_EQ(code, NRC_GOODRET);

  UCHAR buffer[16];
  AsyncNcb receive(NCBRECV, 0);
  receive.ncb.ncb_lsn = call->ncb.ncb_lsn;
  receive.ncb.ncb_buffer = buffer;
  receive.ncb.ncb_length = sizeof buffer;
  // The receive is still pending when the peer is killed.
  ASSERT_EQ(receive.Submit(), NRC_GOODRET);
  ::kill(pid, SIGKILL);
  // The killed peer never sent 'H', so the end of its socket reads as NRC_SABORT, not NRC_SCLOSED.
  EXPECT_EQ(receive.Wait(), NRC_SABORT);
}

}  // namespace
}  // namespace win
