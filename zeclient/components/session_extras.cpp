// What the alias-creating programs add to the session: adding a server alias.
#include <array>

#include "zeclient/base/short_str.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/engine/client_session.h"

namespace ze {

TzeResult ClientSessionAddAlias(TttBapiListItem* session, const std::string& alias,
                                const std::string& path) {
  std::array<uint8_t, kAddAliasRequestSize> request{};
  // The fields take 31 and 219 characters; what does not fit is cut, never refused.
  PutShortStr(request, 0, kRequestNameWidth, alias);
  PutShortStr(request, kRequestNameWidth, kRequestPathWidth, path);
  auto* client = dynamic_cast<TzeClientSession*>(session);
  if (client == nullptr) return kResultInvalidHandle;
  return client->SendRequest(kMsgAddAlias, request.data(), kAddAliasRequestSize, false, nullptr,
                             0, false);
}

void TzeSession::AddAlias(const std::string& alias, const std::string& path) {
  CheckActive();
  RaiseIfError(ClientSessionAddAlias(GetClientSession(), alias.substr(0, kShortStrMax),
                                     path.substr(0, kShortStrMax)));
}

}  // namespace ze
