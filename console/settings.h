// settings: the environment settings shared by KABMAKER and KABREV. The default key number and the
// unlock code were constants once; they are settings now, with the same defaults, so a site can
// choose its own without rebuilding.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/bytes.h"
#include "console/console.h"

namespace kab {

inline constexpr int kFixedDefaultKey = 4649;
inline constexpr std::string_view kFixedUnlockCode = "57193106";

// KAB_DEFAULT_KEY (null when unset) as a key number 256..32000; nullopt when the setting is invalid.
std::optional<int> DefaultKeyFromSetting(const char* setting);
// KAB_UNLOCK_CODE (null when unset): eight decimal digits; nullopt when invalid.
std::optional<Bytes> UnlockCodeFromSetting(const char* setting);
// KAB_SOURCE_ENCODING: how KABMAKER reads a source and how KABREV writes one.
enum class SourceEncoding { kAuto, kSjis, kUtf8 };
// The setting (null when unset: auto): "auto", "sjis" or "utf-8" in any letter case, with the
// spellings KAB_CONSOLE_ENCODING takes; nullopt when invalid.
std::optional<SourceEncoding> SourceEncodingFromSetting(const char* setting);

// A key number given on a command line: 256..32000 by the number text rule, else nullopt.
std::optional<int> ParseKeyNumber(BytesView text);

// The start both console programs share: the banner (title, credit, an empty line), then the
// default key number from KAB_DEFAULT_KEY; nullopt, after printing why, when the setting is invalid.
std::optional<int> StartConsoleProgram(Console& console, BytesView title, BytesView credit);

// Messages for invalid settings, as Shift-JIS lines.
Bytes InvalidDefaultKeyMessage();
Bytes InvalidUnlockCodeMessage();
Bytes InvalidConsoleEncodingMessage();
Bytes InvalidSourceEncodingMessage();
Bytes InvalidDiagnosticsMessage();
Bytes InvalidStrictMessage();

// KAB_STRICT: unset, empty or "0" off, "1" on; nullopt for anything else.
std::optional<bool> StrictFromSetting(const char* setting);

}  // namespace kab
