// The small enumerations and callback types of the dataset model: states, field types, get modes,
// bookmark flags, data events and option sets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes/component.h"

namespace db {

class TDataSet;
class TField;
class EDatabaseError;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// The numbering follows the class library's, so stored or exchanged type numbers stay comparable.
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
};

// Printable name of a field type ("String", "Integer", ...), used in error texts.
const char* FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
};

// Resync modes (a set).
using TResyncMode = uint8_t;
constexpr TResyncMode rmExact = 0x01;
constexpr TResyncMode rmCenter = 0x02;

// Locate options (a set).
using TLocateOptions = uint8_t;
constexpr TLocateOptions loCaseInsensitive = 0x01;
constexpr TLocateOptions loPartialKey = 0x02;

// Filter options (a set).
using TFilterOptions = uint8_t;
constexpr TFilterOptions foCaseInsensitive = 0x01;
constexpr TFilterOptions foNoPartialCompare = 0x02;

// Index options (a set).
using TIndexOptions = uint8_t;
constexpr TIndexOptions ixPrimary = 0x01;
constexpr TIndexOptions ixUnique = 0x02;
constexpr TIndexOptions ixDescending = 0x04;
constexpr TIndexOptions ixCaseInsensitive = 0x08;
constexpr TIndexOptions ixExpression = 0x10;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum TDataAction : uint8_t { daFail, daAbort, daRetry };

// Component state flags (a set).
using classes::TComponentState;
using classes::csDesigning;
using classes::csDestroying;
using classes::csLoading;
using classes::csReading;

// A record buffer is a block the derived dataset allocates and lays out; the model only moves it.
using TRecordBuffer = uint8_t*;

// Bookmark bytes (their size is the dataset's BookmarkSize at the time they were taken).
using TBookmarkStr = std::string;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
using TFieldNotifyEvent = std::function<void(TField&)>;

}  // namespace db
