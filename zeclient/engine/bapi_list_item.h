// TttBapiListItem: the base of every handle object of the BDE-style call interface (the engine,
// sessions, databases, cursors, configuration records).
//
// Result convention: every BDE-style operation computes a 16-bit code (0 = success, else a result
// code of zeclient/base/result_codes.h), stores it with SetLastError and returns LastError. A
// nonzero code also becomes the calling thread's last-error word (ThreadLastResult), which keeps the
// thread's last failure even after later successes. A handle is used by one thread at a time; its
// own last result is not guarded.
#pragma once

#include <cstdint>
#include <string_view>

#include "zeclient/base/result_codes.h"
#include "zeclient/engine/collection.h"

namespace ze {

class TttBapiListItem : public TttCollectionItem {
 public:
  using TttCollectionItem::TttCollectionItem;

  virtual bool Succeeded() const { return LastError() == kResultOk; }
  virtual TzeResult LastError() const { return lastResult_; }
  virtual void SetLastError(TzeResult code);
  // Reads a property into value (at most valueSize bytes); length receives the bytes written. The
  // base knows none: 0x3001 without a box.
  virtual TzeResult GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                            uint16_t& length);
  // Sets a property; the base stores nothing and answers 0.
  virtual TzeResult SetProp(uint32_t propertyId, uintptr_t value);
  // Whether the property may be read or (writing) written; the base answers 0.
  virtual TzeResult SetPropCheck(uint32_t propertyId, bool writing);

  // The answer of an operation this client does not carry out: 0x3001. With a context (the routine
  // as "Class.Operation") the information box "A BDE routine is not supported [context]." shows
  // first; with an empty one only the result is set.
  TzeResult NotSupported(std::string_view context);
  // The same answer without a box.
  TzeResult NotSupportedQuiet(std::string_view context);

 protected:
  // Stores the code and returns the last result: the ending of every BDE-style operation.
  TzeResult Answer(TzeResult code) {
    SetLastError(code);
    return LastError();
  }

 private:
  TzeResult lastResult_ = kResultOk;
};

}  // namespace ze
