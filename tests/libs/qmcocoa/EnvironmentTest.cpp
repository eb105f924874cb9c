// The environment library: language numbers from locale names, processor
// and version from uname, and the exported call loaded from the bundle.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <optional>

#include "Environment.h"
#include "QmCocoa.h"

namespace {

// Checks how locale names, uname machine names and release strings become numbers, then loads the
// bundle and checks that its exported call gives matching numbers for the running system. The
// first two tests feed tables of input and expected number straight to the qmcocoa functions. The
// last one sets the locale variables through EnvironmentScope before each call, then compares the
// processor and version it gets with what those same functions make of uname's own strings.
TEST(QmCocoaLanguage, LocaleNamesMapToTheMessageTableNumbers) {
  // Region or script decides between the two Chinese tables: zh_SG and plain zh give the
  // simplified one, zh_HK and zh-Hant the traditional one. A language without a table, such as nl,
  // and an empty name both end as English.
  const std::pair<const char*, int> cases[] = {
      {"en_US.UTF-8", QM_LANGUAGE_ENGLISH},
      {"C", QM_LANGUAGE_ENGLISH},
      {"nl_NL.UTF-8", QM_LANGUAGE_ENGLISH},
      {"zh_CN.UTF-8", QM_LANGUAGE_SIMPLIFIED_CHINESE},
      {"zh_SG", QM_LANGUAGE_SIMPLIFIED_CHINESE},
      {"zh", QM_LANGUAGE_SIMPLIFIED_CHINESE},
      {"zh_TW.UTF-8", QM_LANGUAGE_TRADITIONAL_CHINESE},
      {"zh_HK.Big5-HKSCS", QM_LANGUAGE_TRADITIONAL_CHINESE},
      {"zh-Hant", QM_LANGUAGE_TRADITIONAL_CHINESE},
      {"zh_Hant_TW", QM_LANGUAGE_TRADITIONAL_CHINESE},
      {"cs_CZ", QM_LANGUAGE_CZECH},
      {"fr_CA.UTF-8", QM_LANGUAGE_FRENCH},
      {"de_DE@euro", QM_LANGUAGE_GERMAN},
      {"it_IT", QM_LANGUAGE_ITALIAN},
      {"ja_JP.eucJP", QM_LANGUAGE_JAPANESE},
      {"ko_KR.UTF-8", QM_LANGUAGE_KOREAN},
      {"pt_BR.UTF-8", QM_LANGUAGE_BRAZILIAN_PORTUGUESE},
      {"pt_PT", QM_LANGUAGE_PORTUGUESE},
      {"ru_RU.KOI8-R", QM_LANGUAGE_RUSSIAN},
      {"es_MX", QM_LANGUAGE_SPANISH},
      {"", QM_LANGUAGE_ENGLISH},
  };
  for (const auto& [name, language] : cases) {
    EXPECT_EQ(language, qmcocoa::languageFromLocaleName(name)) << name;
  }
}

TEST(QmCocoaSystem, MachineAndReleaseMapToNumbers) {
  const std::pair<const char*, int> machines[] = {
      {"x86_64", QM_PROCESSOR_X86_64}, {"i686", QM_PROCESSOR_X86},        {"i386", QM_PROCESSOR_X86},
      {"aarch64", QM_PROCESSOR_ARM64}, {"armv7l", QM_PROCESSOR_ARM},      {"ppc64le", QM_PROCESSOR_POWERPC64},
      {"ppc", QM_PROCESSOR_POWERPC},   {"riscv64", QM_PROCESSOR_RISCV64}, {"s390x", QM_PROCESSOR_UNKNOWN},
  };
  for (const auto& [machine, processor] : machines)
    EXPECT_EQ(processor, qmcocoa::processorFromMachine(machine)) << machine;

  // The version is packed as major, minor and patch, the last two one byte wide: 5.15.153 gives
  // 0x05, 0x0f, 0x99. A patch above 255 is held at 0xff, so 300 cannot spill into the minor byte,
  // and a missing patch counts as 0.
  const std::pair<const char*, int> releases[] = {
      {"6.1.0-18-amd64", 0x60100},
      {"5.15.153.1-microsoft-standard-WSL2", 0x50f99},
      {"4.19.300", 0x413ff},
      {"6.8", 0x60800},
      {"", 0},
      {"unknown", 0},
  };
  for (const auto& [release, version] : releases) EXPECT_EQ(version, qmcocoa::versionFromRelease(release)) << release;
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentScope {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not survive setenv. An empty optional records that the variable was not set,
    // which differs from set but empty.
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentScope() {
    // Goes backwards so that, for a name set twice, the value saved first is written last and the
    // original comes back.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(QmCocoaLibrary, ExportedCallGivesLanguageProcessorAndVersion) {
  void* handle = ::dlopen(QMCOCOA_BUNDLE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle) << ::dlerror();
  auto getEnvironment = reinterpret_cast<GetMacEnvironmentFunc>(::dlsym(handle, "getMacEnvironment"));
  ASSERT_NE(nullptr, getEnvironment);
  ASSERT_STREQ("C", std::setlocale(LC_MESSAGES, nullptr));  // so the environment decides

  struct Case {
    const char* language;
    const char* all;
    const char* lang;
    int expected;
  };
  // A null entry means the variable is unset for that case. In the third row the first name of the
  // LANGUAGE list wins over LANG.
  const Case cases[] = {
      {nullptr, nullptr, "zh_TW.UTF-8", QM_LANGUAGE_TRADITIONAL_CHINESE},
      {nullptr, "de_DE.UTF-8", "zh_TW.UTF-8", QM_LANGUAGE_GERMAN},  // LC_ALL comes before LANG
      {"zh_HK:en", nullptr, "en_US.UTF-8", QM_LANGUAGE_TRADITIONAL_CHINESE},
      {nullptr, nullptr, "C", QM_LANGUAGE_ENGLISH},
      {nullptr, nullptr, nullptr, QM_LANGUAGE_ENGLISH},
  };
  struct utsname system {};
  ASSERT_EQ(0, ::uname(&system));
  for (const Case& c : cases) {
    // Built inside the loop, so its destructor restores the environment before the next case
    // starts.
    EnvironmentScope environment;
    environment.set("LANGUAGE", c.language);
    environment.set("LC_ALL", c.all);
    // LC_MESSAGES ranks above LANG, so a value inherited from the tester's shell would otherwise
    // decide the cases meant for LANG.
    environment.set("LC_MESSAGES", nullptr);
    environment.set("LANG", c.lang);
    // The -1 start shows an output that was never written: version must come out above 0.
    int language = -1, processor = -1, version = -1;
    getEnvironment(&language, &processor, &version);
    EXPECT_EQ(c.expected, language) << (c.lang != nullptr ? c.lang : "(none)");
    EXPECT_EQ(qmcocoa::processorFromMachine(system.machine), processor);
    EXPECT_EQ(qmcocoa::versionFromRelease(system.release), version);
    EXPECT_GT(version, 0);
  }
  getEnvironment(nullptr, nullptr, nullptr);  // addresses may be left out
  ::dlclose(handle);
}

}  // namespace
