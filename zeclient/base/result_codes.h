// Result codes of the request layer: 16-bit, 0 for success, otherwise category byte x 256 plus a
// code within the category. The client's own codes and the server's (category 0x3C) share the text
// table ZE_BDE_ERROR_STRINGS; any code the server sends that is not listed here is passed on as it
// came. Also the client layer's own text table ZE_CLIENT_STRINGS and the per-thread last result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zeclient/base/string_resource.h"

namespace ze {

using TzeResult = uint16_t;

inline constexpr TzeResult kResultOk = 0;
inline constexpr TzeResult kResultReentered = 0x2107;
inline constexpr TzeResult kResultBof = 0x2201;
inline constexpr TzeResult kResultEof = 0x2202;
inline constexpr TzeResult kResultNoCurrentRecord = 0x2205;
inline constexpr TzeResult kResultRecordNotFound = 0x2206;
inline constexpr TzeResult kResultEndOfBlob = 0x2207;
inline constexpr TzeResult kResultObjectNotFound = 0x2208;
inline constexpr TzeResult kResultNoMemory = 0x2501;
inline constexpr TzeResult kResultOutOfRange = 0x2701;
inline constexpr TzeResult kResultInvalidParameter = 0x2702;
inline constexpr TzeResult kResultInvalidHandle = 0x2706;
inline constexpr TzeResult kResultNoSuchIndex = 0x270D;
inline constexpr TzeResult kResultInvalidBlobOffset = 0x270E;
inline constexpr TzeResult kResultInvalidSessionHandle = 0x271B;
inline constexpr TzeResult kResultUnknownDatabase = 0x271E;
inline constexpr TzeResult kResultTranslateError = 0x2723;
inline constexpr TzeResult kResultNoSuchTable = 0x2728;
inline constexpr TzeResult kResultInvalidBlobHandle = 0x272E;
inline constexpr TzeResult kResultInvalidUserPassword = 0x2734;
inline constexpr TzeResult kResultInvalidIndexType = 0x2740;
inline constexpr TzeResult kResultInvalidFilterHandle = 0x2742;
inline constexpr TzeResult kResultTransactionActive = 0x2810;
inline constexpr TzeResult kResultNotApplicable = 0x2A04;
inline constexpr TzeResult kResultEngineReinitialized = 0x2A07;
inline constexpr TzeResult kResultTableReadOnly = 0x2A0B;
inline constexpr TzeResult kResultNoAssociatedIndex = 0x2A0C;
inline constexpr TzeResult kResultIndexReadOnly = 0x2A0F;
inline constexpr TzeResult kResultUnknownNetworkError = 0x2C07;
inline constexpr TzeResult kResultConnectionLost = 0x2C0C;
inline constexpr TzeResult kResultServerNotFound = 0x2C0E;
inline constexpr TzeResult kResultServerVersion = 0x2F07;
inline constexpr TzeResult kResultNotSupported = 0x3001;
inline constexpr TzeResult kResultNotImplemented = 0x3002;
inline constexpr TzeResult kResultBlobModified = 0x3302;
inline constexpr TzeResult kResultServerFilterTimedOut = 0x3C54;

inline constexpr uint8_t ResultCategory(TzeResult code) { return static_cast<uint8_t>(code >> 8); }

// Size of the buffer BdeErrorText fills.
inline constexpr size_t kBdeErrorTextSize = 128;

// Writes the text of code (taken as unsigned 16-bit) into buffer, which holds kBdeErrorTextSize
// bytes: at most 127 bytes and a closing #0; a code without a text gives an empty text. Returns 0.
int BdeErrorText(uint32_t code, char* buffer);
// The same text as a string (also cut to 127 bytes).
std::string BdeErrorString(uint32_t code);

// The calling thread's last result: 0 when the thread starts; the handle layer stores every
// nonzero result here.
TzeResult ThreadLastResult();
void SetThreadLastResult(TzeResult code);

// Ids of ZE_CLIENT_STRINGS read by code.
inline constexpr int32_t kClientCollectionIndex = 80;
inline constexpr int32_t kClientUserName = 609;              // "USER NAME"
inline constexpr int32_t kClientPath = 645;                  // "PATH"
inline constexpr int32_t kClientInvalidParameter = 717;      // "Invalid Parameter"
inline constexpr int32_t kClientSystemMessageCaption = 752;  // "ZovadEzare System Message"
inline constexpr int32_t kClientNotSupported = 753;          // "... not supported [%s]."
inline constexpr int32_t kClientBdeError = 754;              // "BDE Error %d."
inline constexpr int32_t kClientSoftwareKey = 759;           // "\Software\RivozEdedi\ZovadEzare"
inline constexpr int32_t kClientZeOnly = 776;

// Starts the client layer's base unit once (opens ZE_CLIENT_STRINGS); safe from any thread;
// raises EzeStringResourceError when the table cannot be opened.
void ClientStringsStartUp();
void ClientStringsShutDown();
const TzeStringResource& ClientStrings();

}  // namespace ze
