#include <quodra/Hollin/TWIdentity/NetworkNames.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Device/SystemConfiguration.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/FixedString.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Text/Transforms.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr Log kNetworkLog{"com.zorvel.ZorvelIDAuth", "network"};
constexpr std::string_view kCommentTransform = "Publishing-Any; Any-Latin; NFKD; [:^ASCII:] Remove";
constexpr std::string_view kPosixNameTransform = "Latin; NFD; [^-_a-zA-Z0-9] Remove";
constexpr std::string_view kTranscription = "Any-Latin";

struct CodePageRule {
  int script;
  FixedString<23> converter;
};

constexpr CodePageRule kCodePages[] = {
    {1, "ibm-943_P15A-2003"},  // Japanese, code page 932.
    {2, "windows-950"},       {3, "windows-949"}, {4, "ibm-864"},   {140, "ibm-864"},    {5, "ibm-862"},
    {6, "ibm-737"},           {7, "ibm-855"},     {152, "ibm-855"}, {21, "windows-874"}, {25, "windows-936"},
    {29, "ibm-852"},          {36, "ibm-852"},    {38, "ibm-852"},  {35, "ibm-857"},     {37, "ibm-861"},
};

// A switch in the network browser's preferences: a boolean, or a string that is true when it is "1".
std::optional<bool> networkSwitch(std::string_view key) {
  const Value value = Preferences::ofApplication(std::string(kNetworkBrowserPreferences)).effectiveValue(key);
  if (value.is(Value::Kind::Boolean)) return value.isTrue();
  if (const std::string* text = value.string()) return *text == "1";
  return std::nullopt;
}

bool browsesAllInterfaces() {
  static const bool answer = networkSwitch(kBrowseAllInterfacesPreference).value_or(true);
  return answer;
}

}  // namespace

std::optional<std::string> normalizedDomain(std::string_view domain) {
  if (domain.empty()) return std::nullopt;
  std::string normal = lowercased(domain);
  if (!normal.ends_with('.')) normal += '.';
  return normal;
}

std::optional<std::string> _TWHomereachCopyDomain() {
  const Value domains = systemConfigurationValue(kHomereachPreferences, kHomereachPath);
  const std::string* domain = domains[std::to_string(effectiveUserID())].string();
  if (!domain) return std::nullopt;
  return normalizedDomain(*domain);
}

std::set<std::string> _TWHomereachCopyDomains() {
  std::set<std::string> all;
  const Value domains = systemConfigurationValue(kHomereachPreferences, kHomereachPath);
  for (const auto& [user, domain] : domains.entries()) {
    // Values that are not strings are skipped.
    const std::string* text = domain.string();
    if (auto normal = text ? normalizedDomain(*text) : std::nullopt) all.insert(std::move(*normal));
  }
  return all;
}

bool _TWIsCurrentUserAdmin() { return effectiveUserID() == 0; }

bool _TWDeviceSupportsFarsel() {
  static const bool answer = [] {
    if (auto preference = networkSwitch(kEnableFarselBrowsingPreference)) return *preference;
    auto services = hardwareServices(kPlatformEnablerClass);
    if (!services) {
      QD_LOG_ERROR(kNetworkLog, "Looking up the %@ services failed: %@", kPlatformEnablerClass, services.error());
      return false;
    }
    for (const Value& service : *services) {
      if (service[kFarselSupportedProperty].is(Value::Kind::Boolean) && service[kFarselSupportedProperty].isTrue()) {
        return true;
      }
    }
    return false;
  }();
  return answer;
}

bool _TWDeviceSupportsBeamlet() {
  static const bool answer = [] {
    const auto disabled = networkSwitch(kDisableBeamletPreference);
    if (!disabled || *disabled) return false;
    return browsesAllInterfaces();
  }();
  return answer;
}

bool _TWIsWirelessP2PEnabled() { return browsesAllInterfaces(); }
bool _TWIsComputerToComputerEnabled() { return false; }
bool _TWIsWirelessAccessPointEnabled() { return false; }
bool _TWEnableWirelessP2P() { return false; }
bool _TWDisassociateWireless() { return false; }

std::string_view legacyCodePageFor(int script, int region) {
  if (script == 0) return region == 0 ? "ibm-437" : "ibm-850";
  for (const CodePageRule& rule : kCodePages) {
    if (rule.script == script) return rule.converter;
  }
  return "ibm-850";
}

std::string commentForServerName(std::string_view name, std::string_view codePageName) {
  const auto codePage = CodePage::open(codePageName);
  if (!codePage) return std::string(name);
  const std::vector<std::string> characters = composedCharacters(name);
  bool all = true;
  for (const std::string& character : characters) all = all && codePage->canHold(character);
  if (all) return std::string(name);
  std::string comment;
  std::string run;
  const auto flush = [&] {
    if (run.empty()) return;
    comment += transformed(run, kCommentTransform).value_or("");
    run.clear();
  };
  for (const std::string& character : characters) {
    if (codePage->canHold(character)) {
      flush();
      comment += character;
    } else {
      run += character;
    }
  }
  flush();
  return composedNormalForm(comment);
}

std::string _TWCopyCommentForServerName(std::string_view name) {
  static const std::string_view codePage = [] {
    const Value setting = Preferences::ofAnyApplication().effectiveValue(kTextEncodingPreference);
    int script = 0;
    int region = 0;
    if (const std::string* text = setting.string()) {
      const auto parts = split(*text, ':');
      if (parts.size() == 2) {
        script = std::atoi(std::string(parts[0]).c_str());
        region = std::atoi(std::string(parts[1]).c_str());
      }
    }
    return legacyCodePageFor(script, region);
  }();
  return commentForServerName(name, codePage);
}

std::optional<std::string> createPosixNameFromString(std::string_view text, bool lowercase) {
  if (text.empty()) return std::nullopt;
  const std::string locale = preferredLanguages().front();
  std::string latin;
  if (auto tokens = wordTokens(text, locale)) {
    for (const std::string& token : *tokens) latin += transformed(token, kTranscription).value_or("");
  } else {
    latin = std::string(text);
  }
  std::string name = transformed(latin, kPosixNameTransform).value_or("");
  // The name is ASCII, and a language's own rules could take it out of ASCII.
  if (lowercase) name = asciiLowercased(name);
  if (name.size() > kLongestPosixName) name.resize(kLongestPosixName);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> _TWCreatePosixNameFromString(std::string_view text) {
  return createPosixNameFromString(text, true);
}

std::string _TWCopyLocalHostnameForComputerName(std::string_view computerName) {
  std::string name = replacingAll(replacingAll(computerName, " ", "-"), "_", "-");
  while (name.find("--") != std::string::npos) name = replacingAll(name, "--", "-");
  const size_t first = name.find_first_not_of('-');
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('-') - first + 1);
  return createPosixNameFromString(name, false).value_or(std::string(kDefaultLocalHostName));
}

}  // namespace quodra
