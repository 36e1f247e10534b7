// Sessions and databases of this process against the stand-in server in another: server choice
// and login with their dialogs (scripted through the headless face), server sessions, databases by
// path and by alias, tables made from dictionaries and kept as files, transactions. Each test has
// its own loopback address or NetBIOS runtime directory, its own configuration directories and
// its own drive.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/stream.h"
#include "platform/netbios/netbios.h"
#include "platform/testing/test_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/login_dialog.h"
#include "zeclient/engine/pick_server_dialog.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"

namespace {

namespace fs = std::filesystem;
using e2e::ServerProcess;

// The account every TestServer here is made with; LoggedInSession and the NetBIOS fixture preset
// the login with it, while the refused-login tests type other names into the dialog.
constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";

// The comms engine a session makes for itself, with a record of its logins and requests.
class RecordingEngine : public ze::TzeClientCommsEngine {
 public:
  using TzeClientCommsEngine::TzeClientCommsEngine;

  ze::TzeResult Connect(const std::string& server, const std::string& userName,
                        const std::string& password) override {
    connects.push_back(server + " " + userName);
    return TzeClientCommsEngine::Connect(server, userName, password);
  }
  // Records each message id in call order before the call goes on, whatever it returns; tests
  // clear the record before the part whose traffic they check.
  ze::TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override {
    requests.push_back(msgId);
    return TzeClientCommsEngine::Request(msgId, request, requestLength, requestIsStream, reply,
                                         replySize, replyIsStream);
  }

  // The base class fills `list` first; `found` is then overwritten, so it holds only the answers
  // of the last discovery.
  void GetServerNames(std::vector<std::string>& list, int32_t waitMs) override {
    TzeClientCommsEngine::GetServerNames(list, waitMs);
    found = list;
  }

  std::vector<std::string> connects;
  std::vector<uint32_t> requests;
  std::vector<std::string> found;  // the last discovery's answers
};

// A 62-byte option descriptor naming an option whose value sits at `offset` of the values.
std::vector<uint8_t> OptionDesc(const std::string& name, uint16_t offset, uint16_t length) {
  // Starts from kFldDescSize zero bytes, so the name copied in from byte 2 ends at the next zero;
  // e.g. OptionDesc("ZEPATH", 0, 20) puts "ZEPATH" in bytes 2 to 7, 0 at byte 42 and 20 at byte
  // 44.
  std::vector<uint8_t> desc(ze::kFldDescSize, 0);
  std::copy(name.begin(), name.end(), desc.begin() + 2);
  ze::StoreU16(desc.data() + 42, offset);
  ze::StoreU16(desc.data() + 44, length);
  return desc;
}

// Copies Size() bytes from the start of Memory(), whatever the stream's position is.
std::vector<uint8_t> Bytes(rtl::TMemoryStream& stream) {
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The dictionary's own stream form: what GetDictionary must hand back byte for byte for a table
// made from it.
std::vector<uint8_t> StreamForm(ze::TzeDataDictionary& dictionary) {
  rtl::TMemoryStream stream;
  dictionary.WriteToStream(stream);
  return Bytes(stream);
}

// Accounts: CODIGO (zero-terminated, 10), NOME (zero-terminated, 40), SALDO (double); index
// BYCODE on CODIGO, unique.
void FillAccounts(ze::TzeDataDictionary& dictionary) {
  // 48 is the type code the BDE test reads back for a ZSTRING field, and 40 its units.
  dictionary.AddField("CODIGO", "Conta", 48, 10, 0, true);
  dictionary.AddField("NOME", "", 48, 40, 0, false);
  dictionary.AddField("SALDO", "", 11, 0, 0, false);
  // The key names field 0, CODIGO, by its zero-based number; the BDE descriptor below numbers the
  // same field 1.
  const int32_t key[] = {0};
  dictionary.AddIndex("BYCODE", "", 0, 1, key, false, true, false);
}

class SessionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write to a connection the server has closed then fails with an error instead of ending the
    // test program.
    signal(SIGPIPE, SIG_IGN);
    // The directories exist before the server starts, since the alias ZWN_GERAIS names
    // C:\DADOS\GERAIS and drive C is mapped to drive_ when a server is started.
    fs::create_directories(drive_.path() / "DADOS" / "GERAIS");
    fs::create_directories(drive_.path() / "OUTRA");
    testServer_.WriteAliases("ZWN_GERAIS=C:\\DADOS\\GERAIS\n");
    // Each session that makes its own comms engine goes through this maker; engine_ then points at
    // the newest one, which the session owns, so it is read only while that session lives.
    ze::SetCommsEngineMaker([this](const std::string& name, ze::TzeProtocolClass protocol) {
      auto engine = std::make_unique<RecordingEngine>(name, protocol);
      engine_ = engine.get();
      return engine;
    });
  }
  // The maker, the login preset and the keep-alive settings are process-wide, so each test leaves
  // them at their defaults for the next.
  void TearDown() override {
    ze::SetCommsEngineMaker(nullptr);
    ze::SetLoginPreset("", "");
    ze::ResetKeepAliveSettings();
  }

  // Server and client over TCP/IP on one loopback address; the client's configuration names the
  // server unless `named` is false.
  std::unique_ptr<ServerProcess> StartTcpServer(const std::string& address, bool named = true) {
    // Server and client configuration are written before Start, since the server reads its drives
    // and address as it starts.
    testServer_.SetAddress(address);
    testServer_.WritePlatform("[Drives]\nC=" + drive_.str() + "\n");
    std::ofstream(clientConfig_.path() / "platform.ini") << e2e::ClientTcpIpSection(address);
    // With an empty server name the client has none configured.
    e2e::WriteClientRegistry(clientConfig_.path(), "TCP/IP", named ? ServerText() : "");
    return testServer_.Start();
  }
  std::string ServerText() const { return testServer_.Text(); }

  // A session made the way the client engine makes one: its own comms engine for the
  // configuration's protocol.
  std::unique_ptr<ze::TzeClientSession> NewSession() {
    // No engine is passed, so the session makes its own through the maker set in SetUp.
    return std::make_unique<ze::TzeClientSession>(nullptr, nullptr, nullptr, "E2E", nullptr);
  }
  std::unique_ptr<ze::TzeClientSession> LoggedInSession() {
    // With the preset, ClientSessionOpen logs in without showing the login dialog.
    ze::SetLoginPreset(kUser, kPassword);
    auto session = NewSession();
    EXPECT_EQ(session->ClientSessionOpen(), 0);
    return session;
  }
  ze::TZEClientDatabase* Open(ze::TzeClientSession& session, const char* name) {
    ze::TttBaseDatabase* database = nullptr;
    // EXPECT rather than ASSERT, since an ASSERT only returns from void functions; the cast gives
    // nullptr when the database is not a TZEClientDatabase.
    EXPECT_EQ(session.OpenDatabase(name, nullptr, 0, 0, nullptr, 0, {}, {}, database), 0) << name;
    return dynamic_cast<ze::TZEClientDatabase*>(database);
  }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2ESESS", kUser, kPassword};
  testing_support::TempDir drive_;
  // Forms are shown headless for the fixture's life: OnShowModal scripts what a shown dialog does,
  // and ShownForms records what was shown.
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  RecordingEngine* engine_ = nullptr;
};

// ----- Login

TEST_F(SessionE2E, EveryRefusedLoginIsRetriedThreeTimesThroughTheDialog) {
  auto server = StartTcpServer("127.77.40.1");
  int dialogs = 0;
  // Every dialog shown is answered with the same wrong account and confirmed with BitBtn1.
  face_.OnShowModal([&](forms::TCustomForm& form) {
    auto& login = dynamic_cast<ze::TZELoginDialog&>(form);
    ++dialogs;
    login.UserNameEdt->UserEditText("NOBODY");
    login.PasswordEdt->UserEditText("x");
    login.BitBtn1->UserClick();
  });
  auto session = NewSession();
  EXPECT_EQ(session->ClientSessionOpen(), ze::kResultInvalidUserPassword);
  EXPECT_EQ(dialogs, 3);
  ASSERT_NE(engine_, nullptr);
  // The first try uses the empty preset name left by TearDown and shows no dialog; then one try
  // per dialog: 1 + 3 = 4 connects.
  EXPECT_EQ(engine_->connects,
            (std::vector<std::string>{ServerText() + " ", ServerText() + " NOBODY",
                                      ServerText() + " NOBODY", ServerText() + " NOBODY"}));
  EXPECT_FALSE(session->IsConnected());
}

TEST_F(SessionE2E, AnEmptyLoginIsRefusedAndTheDialogsNamesGetIn) {
  auto server = StartTcpServer("127.77.40.2");
  // The upper-case name and its password get in on the second dialog: 1 try without a dialog plus
  // 2 through dialogs gives the 3 connects checked below.
  std::vector<std::string> tries = {"maria/wrong", "MARIA/s3nha"};
  size_t dialogs = 0;
  face_.OnShowModal([&](forms::TCustomForm& form) {
    auto& login = dynamic_cast<ze::TZELoginDialog&>(form);
    // at() throws should a third dialog be shown, failing the test.
    const std::string& t = tries.at(dialogs++);
    // Splits at '/': "maria/wrong" gives user "maria" and password "wrong".
    login.UserNameEdt->UserEditText(t.substr(0, t.find('/')));
    login.PasswordEdt->UserEditText(t.substr(t.find('/') + 1));
    login.BitBtn1->UserClick();
  });
  auto session = NewSession();
  EXPECT_EQ(session->ClientSessionOpen(), 0);
  EXPECT_EQ(dialogs, 2u);
  EXPECT_EQ(engine_->connects.size(), 3u);
  EXPECT_TRUE(session->IsConnected());
  // Logged in through Connect, the session holds no server session of its own.
  EXPECT_EQ(session->ServerSessionId(), 0u);
}

TEST_F(SessionE2E, ASessionOnAConnectedEngineBeginsAServerSession) {
  auto server = StartTcpServer("127.77.40.3");
  // The test makes and connects this engine itself; the session below only borrows it.
  auto shared = std::make_unique<RecordingEngine>(
      "E2ECLIENT", ze::ProtocolClassOf(ze::TzeProtocolType::ptTCPIP));
  shared->Startup();
  ASSERT_EQ(shared->Connect(ServerText(), kUser, kPassword), 0);
  // Cleared so only the requests of the session's open and close are compared.
  shared->requests.clear();
  {
    ze::TzeClientSession session(nullptr, shared.get(), nullptr, "S", nullptr);
    EXPECT_EQ(session.ClientSessionOpen(), 0);
    EXPECT_NE(session.ServerSessionId(), 0u);
    EXPECT_FALSE(session.OwnsEngine());
  }
  EXPECT_EQ(shared->connects.size(), 1u);
  // The engine's connect count stays 1: the session makes no login of its own, only these two
  // requests.
  EXPECT_EQ(shared->requests, (std::vector<uint32_t>{0x200, 0x201}));
  EXPECT_TRUE(shared->IsConnected());  // the engine is the caller's and stays
}

// ----- Databases

TEST_F(SessionE2E, APathResolvesWithoutTrafficAndAnAliasInAnyCase) {
  auto server = StartTcpServer("127.77.40.4");
  auto session = LoggedInSession();
  engine_->requests.clear();
  // The description is filled into a buffer of the fixed kDbDescSize.
  std::vector<uint8_t> desc(ze::kDbDescSize);
  ASSERT_EQ(session->GetDatabaseDesc("C:\\DATA", desc), 0);
  EXPECT_EQ(ze::ReadDbDesc(desc), (ze::DBDesc{"PATH", "PATH", "C:\\DATA", "STANDARD"}));
  // A path is described on the client alone.
  EXPECT_TRUE(engine_->requests.empty());

  // "zwn_Gerais" finds ZWN_GERAIS: alias names match in any case, and the answer carries the
  // alias's upper-case name.
  ASSERT_EQ(session->GetDatabaseDesc("zwn_Gerais", desc), 0);
  EXPECT_EQ(ze::ReadDbDesc(desc),
            (ze::DBDesc{"ZWN_GERAIS", "C:\\DADOS\\GERAIS", "C:\\DADOS\\GERAIS", "STANDARD"}));
  EXPECT_EQ(session->GetDatabaseDesc("NONE", desc), ze::kResultUnknownDatabase);
  // One request for the alias and one for the unknown name; the path above sent none.
  EXPECT_EQ(engine_->requests, (std::vector<uint32_t>{0x102, 0x102}));

  ze::TZEClientDatabase* database = Open(*session, "ZWN_gerais");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetDbType(), "DorodUzu");
  EXPECT_EQ(database->GetPhysicalPath(), "C:\\DADOS\\GERAIS");
  // CloseDatabase takes the handle by reference and sets it to nullptr, checked next.
  ze::TttBaseDatabase* handle = database;
  EXPECT_EQ(session->CloseDatabase(handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(session->Databases().Count(), 0);
  // The close is the last request sent.
  EXPECT_EQ(engine_->requests.back(), 0x101u);

  // An unknown name reaches the server as an empty path, which it refuses.
  ze::TttBaseDatabase* unknown = nullptr;
  EXPECT_EQ(session->OpenDatabase("NONE", nullptr, 0, 0, nullptr, 0, {}, {}, unknown),
            ze::kResultUnknownDatabase);
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(session->Databases().Count(), 0);
}

TEST_F(SessionE2E, TheZePathOptionOpensAnotherDirectory) {
  auto server = StartTcpServer("127.77.40.5");
  auto session = LoggedInSession();
  // One option, ZEPATH, whose value starts at offset 0 of `values`: "C:\OUTRA" with its
  // terminating zero.
  const std::vector<uint8_t> descs = OptionDesc("ZEPATH", 0, 20);
  const std::string path = "C:\\OUTRA";
  std::vector<uint8_t> values(path.begin(), path.end());
  values.push_back(0);
  ze::TttBaseDatabase* handle = nullptr;
  ASSERT_EQ(session->OpenDatabase("ZWN_GERAIS", nullptr, 0, 0, nullptr, 1, descs, values, handle),
            0);
  auto* database = dynamic_cast<ze::TZEClientDatabase*>(handle);
  ze::TzeDataDictionary dictionary;
  FillAccounts(dictionary);
  // The table is made in C:\OUTRA, the option's directory, and not in the alias's own.
  ASSERT_EQ(ze::ClientDatabaseCreateTable(database, false, "CONTAS", dictionary), 0);
  EXPECT_TRUE(fs::exists(drive_.path() / "OUTRA" / "CONTAS.ZED"));
  EXPECT_FALSE(fs::exists(drive_.path() / "DADOS" / "GERAIS" / "CONTAS.ZED"));
}

// ----- Tables

TEST_F(SessionE2E, ATableMadeFromADictionaryLivesInItsFile) {
  auto server = StartTcpServer("127.77.40.6");
  auto session = LoggedInSession();
  ze::TZEClientDatabase* database = Open(*session, "C:\\DADOS");
  ASSERT_NE(database, nullptr);
  const fs::path dir = drive_.path() / "DADOS";

  ze::TzeDataDictionary dictionary;
  FillAccounts(dictionary);
  // Made through a full path; the bare name "CONTAS" below names the same file, so the second
  // create is refused.
  ASSERT_EQ(ze::ClientDatabaseCreateTable(database, false, "C:\\DADOS\\CONTAS.ZED", dictionary),
            0);
  EXPECT_TRUE(fs::exists(dir / "CONTAS.ZED"));
  // No overwrite: the table stays as it is.
  EXPECT_NE(ze::ClientDatabaseCreateTable(database, false, "CONTAS", dictionary), 0);

  rtl::TMemoryStream stream;
  // The table is found by its name in lower case as well.
  ASSERT_EQ(database->GetDictionary("contas", stream, false), 0);
  EXPECT_EQ(Bytes(stream), StreamForm(dictionary));

  ASSERT_EQ(database->RenameTable("CONTAS", nullptr, "CONTAS2"), 0);
  EXPECT_FALSE(fs::exists(dir / "CONTAS.ZED"));
  EXPECT_TRUE(fs::exists(dir / "CONTAS2.ZED"));
  // After the rename the old name has no table.
  EXPECT_EQ(database->GetDictionary("CONTAS", stream, true), ze::kResultNoSuchTable);
  EXPECT_EQ(database->EmptyTable(nullptr, "CONTAS2", nullptr), 0);
  EXPECT_EQ(database->DeleteTable("CONTAS2", nullptr), 0);
  EXPECT_FALSE(fs::exists(dir / "CONTAS2.ZED"));
  // A second delete of the same table reports that it no longer exists.
  EXPECT_EQ(database->DeleteTable("CONTAS2", nullptr), ze::kResultNoSuchTable);
}

TEST_F(SessionE2E, ABdeCreateTableDescriptorMakesTheSameTable) {
  auto server = StartTcpServer("127.77.40.7");
  auto session = LoggedInSession();
  ze::TZEClientDatabase* database = Open(*session, "C:\\DADOS");
  ASSERT_NE(database, nullptr);
  // CODIGO INT32 (required), NOME ZSTRING 40; index BYCODE unique on CODIGO.
  std::vector<uint8_t> fields(2 * ze::kFldDescSize, 0);
  // These field numbers start at 1; NOME's length 41 is its 40 characters plus the terminating
  // zero.
  ze::WriteFldDesc(ze::FLDDesc{1, "CODIGO", ze::fldINT32, 0, 0, 0, 0, 4}, fields);
  ze::WriteFldDesc(ze::FLDDesc{2, "NOME", ze::fldZSTRING, 0, 40, 0, 0, 41},
                   std::span<uint8_t>(fields).subspan(ze::kFldDescSize));
  std::vector<uint8_t> index(ze::kIdxDescSize, 0);
  ze::IDXDesc idx;
  idx.name = "BYCODE";
  idx.unique = true;
  idx.fieldsInKey = 1;
  // The key names field 1, CODIGO, in this descriptor's one-based numbering.
  idx.keyFields[0] = 1;
  ze::WriteIdxDesc(idx, index);
  std::vector<uint8_t> checks(ze::kVchkDescSize, 0);
  ze::VCHKDesc check;
  check.fieldNumber = 1;
  check.required = true;
  ze::WriteVchkDesc(check, checks);
  // One table with 2 field descriptors, 1 index descriptor and 1 validity check.
  const ze::CRTblDesc desc{"MOVTO", 2, fields.data(), 1, index.data(), 1, checks.data()};
  ASSERT_EQ(database->CreateTable(false, desc), 0);

  rtl::TMemoryStream stream;
  ASSERT_EQ(database->GetDictionary("MOVTO", stream, false), 0);
  // Read back from the stream's start, where the dictionary's bytes begin.
  stream.SetPosition(0);
  ze::TzeDataDictionary back;
  back.ReadFromStream(stream);
  ASSERT_EQ(back.FieldCount(), 2);
  // INT32 comes back as type 8, ZSTRING as type 48 with 40 units, matching what FillAccounts
  // passes for its strings.
  EXPECT_EQ(back.GetFieldDescriptor(0).type, 8);
  EXPECT_TRUE(back.IsFieldRequired(0));
  EXPECT_EQ(back.GetFieldDescriptor(1).type, 48);
  EXPECT_EQ(back.GetFieldDescriptor(1).units, 40);
  // Two indexes come back for the one given; BYCODE is at position 1.
  ASSERT_EQ(back.IndexCount(), 2);
  EXPECT_EQ(back.GetIndexName(1), "BYCODE");
  EXPECT_FALSE(back.GetIndexDescriptor(1).duplicates);
}

TEST_F(SessionE2E, ATableFileCopiedOverWhileClosedIsReadAfresh) {
  auto server = StartTcpServer("127.77.40.8");
  auto session = LoggedInSession();
  ze::TZEClientDatabase* database = Open(*session, "C:\\DADOS");
  ASSERT_NE(database, nullptr);
  ze::TzeDataDictionary accounts;
  FillAccounts(accounts);
  ze::TzeDataDictionary other;
  // A dictionary unlike the accounts', so a copy of its file over CONTAS.ZED shows in what is read
  // next.
  other.AddField("OUTRO", "", 8, 0, 0, false);
  ASSERT_EQ(ze::ClientDatabaseCreateTable(database, false, "CONTAS", accounts), 0);
  ASSERT_EQ(ze::ClientDatabaseCreateTable(database, false, "MODELO", other), 0);
  rtl::TMemoryStream stream;
  ASSERT_EQ(database->GetDictionary("CONTAS", stream, false), 0);
  EXPECT_EQ(Bytes(stream), StreamForm(accounts));

  // A program copies a template table over it, as the converters do.
  const fs::path dir = drive_.path() / "DADOS";
  // Overwritten between calls while the table is closed; the next GetDictionary must read the new
  // file, not what was read before.
  fs::copy_file(dir / "MODELO.ZED", dir / "CONTAS.ZED", fs::copy_options::overwrite_existing);
  rtl::TMemoryStream fresh;
  ASSERT_EQ(database->GetDictionary("CONTAS", fresh, false), 0);
  EXPECT_EQ(Bytes(fresh), StreamForm(other));
}

TEST_F(SessionE2E, ATransactionIsBegunAndCommitted) {
  auto server = StartTcpServer("127.77.40.9");
  auto session = LoggedInSession();
  ze::TZEClientDatabase* database = Open(*session, "C:\\DADOS");
  ASSERT_NE(database, nullptr);
  void* transaction = nullptr;
  ASSERT_EQ(database->BeginTran(0, transaction), 0);
  // Begun: state 1 and an id other than -1; after EndTran, state 0 and id -1 again.
  EXPECT_EQ(database->TransactionState(), 1u);
  EXPECT_NE(database->TransactionId(), -1);
  // A second begin on the same database is refused while one is open.
  EXPECT_EQ(database->BeginTran(0, transaction), ze::kResultTransactionActive);
  ASSERT_EQ(database->EndTran(transaction, 0), 0);
  EXPECT_EQ(database->TransactionState(), 0u);
  EXPECT_EQ(database->TransactionId(), -1);
  // With none open the server has nothing to end.
  EXPECT_NE(database->EndTran(transaction, 0), 0);
}

// ----- Server choice over NetBIOS: two LAN adapters, so every server answers twice

class SessionNetBIOSE2E : public SessionE2E {
 protected:
  void SetUp() override {
    // The base SetUp runs first, then the NetBIOS layer is registered before any engine is made.
    SessionE2E::SetUp();
    win::RegisterNetapi32();
    // Client and servers share adapters 0 and 1 and one runtime directory; the registry names no
    // server, so each session looks for servers.
    const std::string platform = "[NetBIOS]\nAdapters=0,1\n[Runtime]\nDirectory=" +
                                 runtime_.str() + "\n";
    std::ofstream(clientConfig_.path() / "platform.ini") << platform;
    e2e::WriteClientRegistry(clientConfig_.path(), "NetBIOS", "");
    ze::SetLoginPreset(kUser, kPassword);
  }

  std::unique_ptr<ServerProcess> StartNetBIOSServer(const std::string& name) {
    // Each TestServer stays in servers_ for the fixture's life; emplace_back returns the new
    // unique_ptr, dereferenced here.
    e2e::TestServer& server =
        *servers_.emplace_back(std::make_unique<e2e::TestServer>(name, kUser, kPassword));
    server.SetTransports("NetBIOS");
    // The same adapters and runtime directory as the client, so discovery reaches this server on
    // both adapters.
    server.WritePlatform("[NetBIOS]\nAdapters=0,1\n[Runtime]\nDirectory=" + runtime_.str() +
                         "\n");
    return server.Start();
  }

  testing_support::TempDir runtime_;
  std::vector<std::unique_ptr<e2e::TestServer>> servers_;
};

TEST_F(SessionNetBIOSE2E, OneServerFoundIsTakenWithoutADialog) {
  auto server = StartNetBIOSServer("E2EONE");
  auto session = NewSession();
  ASSERT_EQ(session->ClientSessionOpen(), 0);
  // The server answered every broadcast on both adapters: one choice all the same.
  EXPECT_GE(engine_->found.size(), 2u);
  for (const std::string& found : engine_->found) EXPECT_EQ(found, "E2EONE");
  EXPECT_TRUE(face_.ShownForms().empty());
  EXPECT_EQ(session->ServerName(), "E2EONE");
  EXPECT_TRUE(session->IsConnected());
}

TEST_F(SessionNetBIOSE2E, TwoServersAreOfferedAndACancelledChoiceGives2C0E) {
  // Started ZULU first; the dialog lists the names sorted, ALFA first, and once each despite
  // answers on both adapters.
  auto zulu = StartNetBIOSServer("E2EZULU");
  auto alfa = StartNetBIOSServer("E2EALFA");
  std::vector<std::string> offered;
  face_.OnShowModal([&](forms::TCustomForm& form) {
    auto& pick = dynamic_cast<ze::TZEPickServerDlg&>(form);
    for (int i = 0; i < pick.CBNames->Items().Count(); ++i) {
      offered.push_back(pick.CBNames->Items()[i]);
    }
    // Closing the dialog without a choice cancels the server choice, so no connect is made.
    form.UserClose();
  });
  auto session = NewSession();
  EXPECT_EQ(session->ClientSessionOpen(), ze::kResultServerNotFound);
  EXPECT_EQ(offered, (std::vector<std::string>{"E2EALFA", "E2EZULU"}));
  EXPECT_TRUE(engine_->connects.empty());
  // The first session ends before the next is made, which the maker then records in engine_.
  session.reset();

  // Chosen, the second is called.
  face_.OnShowModal([](forms::TCustomForm& form) {
    auto& pick = dynamic_cast<ze::TZEPickServerDlg&>(form);
    // Index 1 of the sorted list is E2EZULU.
    pick.CBNames->UserSelect(1);
    pick.OKBtn->UserClick();
  });
  auto chosen = NewSession();
  EXPECT_EQ(chosen->ClientSessionOpen(), 0);
  EXPECT_EQ(chosen->ServerName(), "E2EZULU");
  // The new engine's record: one connect, with the preset user.
  EXPECT_EQ(engine_->connects, (std::vector<std::string>{"E2EZULU MARIA"}));
}

}  // namespace
