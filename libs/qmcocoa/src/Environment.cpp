/*
 * Turns text about the system into the numbers of QmCocoa.h. For the language, messagesLocaleName
 * chooses one locale name and languageFromLocaleName reduces it to a table number, falling back to
 * English. The processor and version come from uname text in two independent functions. No state
 * is kept here, and only messagesLocaleName looks at the process; the rest depend on their
 * argument alone.
 */
#include "Environment.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "QmCocoa.h"

namespace qmcocoa {
namespace {

// Changes only A to Z, so the result does not depend on the locale that is being examined.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isClassicLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || startsWith(name, "C.");
}

// Splits "ll[_Script][_CC][.codeset][@modifier]" (or with '-') into its
// lower-case parts after the language.
void splitLocale(const std::string& name, std::string* language, std::string* rest) {
  // The codeset goes first, because the '-' in "de.UTF-8" would otherwise count as a separator.
  // "zh_TW.UTF-8" becomes "zh" and "_tw"; the rest keeps its leading separator, which hasPart
  // relies on.
  std::string base = name.substr(0, name.find_first_of(".@"));
  const size_t separator = base.find_first_of("_-");
  *language = lower(base.substr(0, separator));
  *rest = separator == std::string::npos ? std::string() : lower(base.substr(separator));
}

// Compares whole pieces, so "_hant_tw" matches "hant" or "tw" but not "han". `part` must be lower
// case, as splitLocale has lowered the rest.
bool hasPart(const std::string& rest, const char* part) {
  const std::string wanted = part;
  size_t start = 0;
  while (start < rest.size()) {
    const size_t next = rest.find_first_of("_-", start + 1);
    const std::string piece = rest.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
    if (piece == wanted) return true;
    if (next == std::string::npos) break;
    start = next;
  }
  return false;
}

}  // namespace

int languageFromLocaleName(const std::string& name) {
  std::string language, rest;
  splitLocale(name, &language, &rest);
  if (language == "zh") {
    // One matching script or region is enough; a bare "zh" gives Simplified Chinese.
    const bool traditional = hasPart(rest, "hant") || hasPart(rest, "tw") || hasPart(rest, "hk") || hasPart(rest, "mo");
    return traditional ? QM_LANGUAGE_TRADITIONAL_CHINESE : QM_LANGUAGE_SIMPLIFIED_CHINESE;
  }
  if (language == "pt") return hasPart(rest, "br") ? QM_LANGUAGE_BRAZILIAN_PORTUGUESE : QM_LANGUAGE_PORTUGUESE;
  struct Entry {
    const char* code;
    int language;
  };
  static const Entry table[] = {{"cs", QM_LANGUAGE_CZECH},   {"fr", QM_LANGUAGE_FRENCH},   {"de", QM_LANGUAGE_GERMAN},
                                {"it", QM_LANGUAGE_ITALIAN}, {"ja", QM_LANGUAGE_JAPANESE}, {"ko", QM_LANGUAGE_KOREAN},
                                {"ru", QM_LANGUAGE_RUSSIAN}, {"es", QM_LANGUAGE_SPANISH}};
  for (const Entry& entry : table) {
    if (language == entry.code) return entry.language;
  }
  return QM_LANGUAGE_ENGLISH;
}

std::string messagesLocaleName() {
  // A null locale only queries the current setting and changes nothing.
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  if (current != nullptr && !isClassicLocale(current)) return current;
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    // LANGUAGE is a colon-separated list of which only the first entry counts: "de:fr" gives "de".
    // If that entry is empty or classic, the variables below decide.
    const std::string first(list, std::strcspn(list, ":"));
    if (!isClassicLocale(first)) return first;
  }
  // The first variable that is set and not empty wins, even when it holds "C", which then maps to
  // English.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

int processorFromMachine(const std::string& machine) {
  const std::string m = lower(machine);
  if (m == "x86_64" || m == "amd64") return QM_PROCESSOR_X86_64;
  // Matches i386 to i686. The size test comes first, so the indexing stays within the text.
  if (m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.compare(2, 2, "86") == 0) return QM_PROCESSOR_X86;
  if (m == "aarch64" || m == "arm64") return QM_PROCESSOR_ARM64;
  // The 64-bit names must be tested before these prefixes, or "arm64" would end as ARM and
  // "ppc64le" as 32-bit PowerPC.
  if (startsWith(m, "arm")) return QM_PROCESSOR_ARM;
  if (startsWith(m, "ppc64")) return QM_PROCESSOR_POWERPC64;
  if (startsWith(m, "ppc") || m == "powerpc") return QM_PROCESSOR_POWERPC;
  if (m == "riscv64") return QM_PROCESSOR_RISCV64;
  return QM_PROCESSOR_UNKNOWN;
}

int versionFromRelease(const std::string& release) {
  long parts[3] = {0, 0, 0};
  const char* p = release.c_str();
  for (int i = 0; i < 3; ++i) {
    // strtol would also accept blanks and signs, so a digit is required first. Parts not reached
    // stay 0: "5.15-rc1" gives 5, 15, 0.
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    parts[i] = std::strtol(p, &end, 10);
    p = end;
    if (*p != '.') break;
    ++p;
  }
  // Keeps each part in its own bits: "4.9.337" gives 0x409FF, with the patch held at 255. The
  // major limit 0x7FFF keeps the shifted result within a positive int.
  const auto clamp = [](long value, long high) { return value < 0 ? 0 : (value > high ? high : value); };
  return static_cast<int>((clamp(parts[0], 0x7FFF) << 16) | (clamp(parts[1], 255) << 8) | clamp(parts[2], 255));
}

}  // namespace qmcocoa
