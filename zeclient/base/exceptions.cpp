/*
 * Keeps the four message tables in one process-wide object and builds the family's exceptions from
 * their texts. The tables open together on first lookup under a mutex and close together at
 * shut-down. Every accessor runs the start before it returns a reference, so a failed start raises
 * out of the lookup itself. The NetBIOS and Winsock factories look the code up in its own table,
 * cut that text to 255 characters, and format it into a general message.
 */
#include "zeclient/base/exceptions.h"

#include <mutex>

namespace ze {

namespace {

// The unit's four tables. The objects live as long as the program so that references handed out
// stay valid; start and end only open and close them.
struct ExceptionTables {
  std::mutex mutex;
  bool started = false;
  TzeStringResource general;
  TzeStringResource netbios;
  TzeStringResource winsock;
  TzeStringResource bde;
};

ExceptionTables& Tables() {
  static ExceptionTables tables;
  return tables;
}

constexpr size_t kMaxCodeTextLength = 255;

std::string CutCodeText(std::string text) {
  if (text.size() > kMaxCodeTextLength) text.resize(kMaxCodeTextLength);
  return text;
}

std::string FormatOrTemplate(const std::string& text, std::initializer_list<rtl::FormatArg> args) {
  try {
    return rtl::Format(text, args);
  } catch (const rtl::Exception&) {
    return text;
  }
}

}  // namespace

void ExceptionTablesStartUp() {
  ExceptionTables& t = Tables();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (t.started) return;
  try {
    t.general.Open(0, kGeneralStrings);
    t.netbios.Open(0, kNetBIOSErrorStrings);
    t.winsock.Open(0, kWinsockErrorStrings);
    t.bde.Open(0, kBdeErrorStrings);
  } catch (...) {
    t.general.Close();
    t.netbios.Close();
    t.winsock.Close();
    t.bde.Close();
    throw;
  }
  t.started = true;
}

// Runs even when never started; the objects stay, so references handed out earlier now refer to
// closed tables.
void ExceptionTablesShutDown() {
  ExceptionTables& t = Tables();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.general.Close();
  t.netbios.Close();
  t.winsock.Close();
  t.bde.Close();
  t.started = false;
}

const TzeStringResource& GeneralStrings() {
  ExceptionTablesStartUp();
  return Tables().general;
}

const TzeStringResource& NetBIOSErrorStrings() {
  ExceptionTablesStartUp();
  return Tables().netbios;
}

const TzeStringResource& WinsockErrorStrings() {
  ExceptionTablesStartUp();
  return Tables().winsock;
}

const TzeStringResource& BdeErrorStrings() {
  ExceptionTablesStartUp();
  return Tables().bde;
}

EzeException::EzeException(const TzeStringResource& table, int32_t id,
                           std::initializer_list<rtl::FormatArg> args)
    : Exception(FormatOrTemplate(table.GetString(id), args)), errorCode_(id) {}

EzeException::EzeException(const TzeStringResource& table, int32_t id)
    : Exception(table.GetString(id)), errorCode_(id) {}

EzeNetBIOSException EzeNetBIOSException::CreateNB(int code) {
  std::string text = CutCodeText(NetBIOSErrorStrings().GetString(code));
  // The arguments fill the general text's $%x and %s; for example, code 24 shows as $18.
  return EzeNetBIOSException(GeneralStrings(), kGenNetBIOSUnexpected, {code, text});
}

EzeWinsockException EzeWinsockException::CreateWS(int code) {
  std::string text = CutCodeText(WinsockErrorStrings().GetString(code));
  // The code goes in twice, once for %d and once for $%x.
  return EzeWinsockException(GeneralStrings(), kGenWinsockUnexpected, {code, code, text});
}

}  // namespace ze
