#include "server/data/data_requests.h"

#include <map>
#include <new>

#include "server/data/data_settings.h"
#include "server/data/request_context.h"
#include "server/storage/storage_error.h"
#include "server/storage/table_file.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"

namespace zesrv::data {
namespace {

// The window through which this thread hears that a table it waits for has been read. It goes
// with the thread's message queue when the thread ends.
thread_local win::HWND t_readyWindow = 0;

void AnswerWaiting(DataService& service, win::HWND window);

win::HWND ReadyWindow() {
  if (!t_readyWindow) {
    t_readyWindow = win::AllocateHWnd(
        [](win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM) -> win::LRESULT {
          if (message == kTableReadyMessage)
            AnswerWaiting(*reinterpret_cast<DataService*>(wParam), hwnd);
          return 0;
        });
  }
  return t_readyWindow;
}

// The requests of this thread whose table is there now, asked again and answered.
void AnswerWaiting(DataService& service, win::HWND window) {
  std::vector<WaitingRequest> ready;
  {
    std::lock_guard<std::mutex> lock(service.Mutex());
    ready = service.Tables().TakeReady(window);
  }
  for (WaitingRequest& waiting : ready) {
    DataReply reply = Fail(waiting.failure);
    if (waiting.failure == 0) {
      std::shared_ptr<void> connection = waiting.connection.lock();
      if (!connection) continue;  // it ended meanwhile
      std::optional<DataReply> again =
          AnswerDataRequest(connection, waiting.msgId, waiting.body, waiting.log, waiting.asker);
      if (!again || again->deferred) continue;
      reply = std::move(*again);
    }
    waiting.asker.replies->AnswerLater(waiting.asker.connection, waiting.asker.clientId,
                                       waiting.msgId, reply);
  }
}

const std::map<uint32_t, Route>& Routes() {
  static const std::map<uint32_t, Route> routes = [] {
    std::map<uint32_t, Route> all;
    for (const auto group :
         {SessionRoutes(), TableRoutes(), CursorRoutes(), RecordRoutes(), BlobRoutes()})
      for (const Route& route : group) all[route.msgId] = route;
    return all;
  }();
  return routes;
}

}  // namespace

uint8_t Body::U8(size_t offset) const {
  Need(offset + 1);
  return bytes_[offset];
}

uint32_t Body::U32(size_t offset) const {
  Need(offset + 4);
  return ze::LoadU32(bytes_.data() + offset);
}

std::string Body::Str(size_t offset, size_t width) const {
  Need(offset + width);
  return ze::GetShortStr(bytes_, offset, width);
}

std::span<const uint8_t> Body::Bytes(size_t offset, size_t count) const {
  if (offset > bytes_.size() || count > bytes_.size() - offset)
    throw RequestError(codes::kMalformed, "the request is shorter than its layout");
  return bytes_.subspan(offset, count);
}

std::span<const uint8_t> Body::Rest(size_t offset) const {
  Need(offset);
  return bytes_.subspan(offset);
}

void Body::Need(size_t n) const {
  if (bytes_.size() < n)
    throw RequestError(codes::kMalformed, "the request is shorter than its layout");
}

DataReply U32Reply(uint32_t value) {
  std::vector<uint8_t> data(4);
  ze::StoreU32(data.data(), value);
  return Ok(std::move(data));
}

std::optional<DataReply> AnswerDataRequest(std::shared_ptr<void>& connection, uint32_t msgId,
                                           std::span<const uint8_t> body,
                                           const std::function<void(const std::string&)>& log,
                                           const Asker& asker) {
  const auto route = Routes().find(msgId);
  if (route == Routes().end()) return std::nullopt;
  DataService* served = nullptr;
  const auto say = [&](const std::string& line) {
    // A directory no longer this server's is said in the server's last line, and nothing after.
    if (log && !(served && served->GivenUp())) log(line);
  };
  try {
    if (!connection) {
      DataService& service = DataService::ForDirectory(ServerDataDirectory());
      connection = std::make_shared<Connection>(service);
    }
    auto& state = *static_cast<Connection*>(connection.get());
    DataService& service = state.Service();
    served = &service;
    RequestContext context{service, state, log, {}};
    if (route->second.prepare) context.prepared = route->second.prepare(Body(body));
    const win::HWND window = asker.replies ? ReadyWindow() : 0;
    context.mayWait = window != 0;
    std::lock_guard<std::mutex> lock(service.Mutex());
    const storage::WriteRequest writes;
    service.Start(log);
    try {
      DataReply reply = route->second.handler(context, Body(body));
      // A refusal carries no data, whatever the handler had gathered.
      if (reply.errorCode != 0) reply = Fail(reply.errorCode);
      return reply;
    } catch (const DeferredRequest& wait) {
      // Put to wait under the lock, so that the thread reading the table knows of it when it ends.
      service.Tables().Wait(WaitingRequest{wait.file, window, connection, msgId,
                                           std::vector<uint8_t>(body.begin(), body.end()), asker,
                                           log, 0});
      DataReply later;
      later.deferred = true;
      return later;
    }
  } catch (const RequestError& e) {
    return Fail(e.Code());
  } catch (const storage::StorageError& e) {
    // Damage and trouble on disk are the operator's to see; refusals of what a client asked are
    // not worth a line.
    if (e.Code() == storage::codes::kDataCorrupt || e.Code() == storage::codes::kDictionaryCorrupt ||
        e.Code() == storage::codes::kWriteFailure || e.Code() == storage::codes::kDiskFull ||
        e.Code() == storage::codes::kReadFailure || e.Code() == storage::codes::kChangedOutside)
      say(e.what());
    return Fail(e.Code());
  } catch (const std::bad_alloc&) {
    say("request " + std::to_string(msgId) + ": out of memory");
    return Fail(codes::kNoMemory);
  } catch (const std::exception& e) {
    say("request " + std::to_string(msgId) + ": " + e.what());
    return Fail(codes::kGeneralFailure);
  }
}

DataService& ClaimDataDirectory() {
  try {
    DataService& service = DataService::ForDirectory(ServerDataDirectory());
    service.Claim();
    return service;
  } catch (const storage::StorageError& e) {
    throw std::runtime_error(e.what());
  }
}

void StopDataDirectories(const std::function<void(const std::string&)>& log) {
  // The directories claimed, not the settings read again: they may be gone by now.
  DataService::ForEach([&](DataService& service) {
    std::lock_guard<std::mutex> lock(service.Mutex());
    service.Stop(log);
  });
}

void ForgetLaterReplies(const LaterReplies* replies) {
  DataService::ForEach([&](DataService& service) {
    std::lock_guard<std::mutex> lock(service.Mutex());
    service.Tables().Forget(replies);
  });
}

}  // namespace zesrv::data
