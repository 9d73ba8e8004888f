// The two regions' address tables against each other and against the module built from them:
// both name the same functions, sites and data (a name one build lacks is marked TW_ABSENT, not
// left out), and this region's mapping table holds exactly what its table says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "region_suite.h"
#include "tarnwell_pch.h"

namespace {

// Reads both regions' address headers as text, which lets one build compare them although they
// define the same macro names. ReadTable turns a header into names and import slots. The first
// test compares the names in both directions; the second builds the set of expected addresses from
// this region's table and holds the compiled mapping table against it.
struct AddressTable {
  std::map<std::string, std::string> names;      // TW_ADDR_<name> -> digits or TW_ABSENT
  std::map<uint32_t, std::string> import_slots;  // slot -> export
};

// A file that cannot be opened is reported but still yields an empty table, so the tests assert
// that what they loop over is not empty.
AddressTable ReadTable(const std::string& region) {
  const std::string path =
      std::string(TW_GUEST_SOURCE_DIR) + "/" + region + "/tarnwell_addresses.h";
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  AddressTable table;
  const std::regex name(R"(#define TW_ADDR_(\w+)\s+(\w+))");
  for (std::sregex_iterator it(s.begin(), s.end(), name), end; it != end; ++it) {
    // emplace refuses a name defined twice, which fails here and keeps the first value.
    EXPECT_TRUE(table.names.emplace((*it)[1], (*it)[2]).second) << region << ": " << (*it)[1];
  }
  // Text such as F(828B26E4, ExCreateThread) gives slot 0x828B26E4; the digits must be eight, in
  // upper case.
  const std::regex slot(R"(F\(([0-9A-F]{8}), (\w+)\))");
  for (std::sregex_iterator it(s.begin(), s.end(), slot), end; it != end; ++it) {
    table.import_slots.emplace(std::stoul((*it)[1], nullptr, 16), (*it)[2]);
  }
  return table;
}

constexpr const char* kRegion = tarnwell_guest::kIsUsaBuild ? "usa" : "eu";
constexpr const char* kOtherRegion = tarnwell_guest::kIsUsaBuild ? "eu" : "usa";

TEST(REGION_SUITE(AddressTable), NamesWhatTheOtherRegionsTableNames) {
  const AddressTable own = ReadTable(kRegion), other = ReadTable(kOtherRegion);
  // An empty own table would let the first loop pass without checking anything; an empty other
  // table fails there on its own.
  ASSERT_FALSE(own.names.empty());
  for (const auto& [name, value] : own.names) {
    EXPECT_TRUE(other.names.count(name))
        << name << " is missing from the " << kOtherRegion
        << " table (mark it TW_ABSENT there if that build lacks it)";
  }
  for (const auto& [name, value] : other.names) {
    EXPECT_TRUE(own.names.count(name)) << name << " is missing from the " << kRegion << " table";
  }
}

// Turns each listed function into a string and a comma, so the array follows TW_GUEST_FUNCTIONS
// without a second list to maintain.
#define TW_ROLE_NAME(name) #name,
constexpr const char* kListedFunctions[] = {TW_GUEST_FUNCTIONS(TW_ROLE_NAME)};
#undef TW_ROLE_NAME

TEST(REGION_SUITE(AddressTable), TheMappingTableHoldsExactlyItsFunctionsAndImportSlots) {
  const AddressTable table = ReadTable(kRegion);
  std::map<uint32_t, PPCFunc*> mapped;
  // The entry with a null host ends the table, so the scan relies on that terminator being last.
  for (size_t i = 0; TarnwellFuncMappings[i].host; ++i) {
    mapped.emplace(TarnwellFuncMappings[i].guest, TarnwellFuncMappings[i].host);
  }
  std::set<uint32_t> expected;
  for (const char* function : kListedFunctions) {
    SCOPED_TRACE(function);
    const auto entry = table.names.find(function);
    ASSERT_NE(entry, table.names.end()) << "listed but not in the table";
    // An absent function has no address here, so it adds nothing to the expected set.
    if (entry->second == "TW_ABSENT") continue;
    const uint32_t address = std::stoul(entry->second, nullptr, 16);
    EXPECT_TRUE(mapped.count(address)) << std::hex << address;
    EXPECT_TRUE(tarnwell_guest::IsGuestFunction(address));
    expected.insert(address);
  }
  ASSERT_FALSE(table.import_slots.empty());
  for (const auto& [slot, name] : table.import_slots) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(mapped.count(slot)) << std::hex << slot;
    EXPECT_TRUE(tarnwell_guest::Imports(name));
    expected.insert(slot);
  }
  // The reverse check: an entry that neither a listed function nor an import slot accounts for
  // fails here.
  for (const auto& [address, host] : mapped) {
    EXPECT_TRUE(expected.count(address))
        << std::hex << address << " is mapped but not in the table";
  }
  EXPECT_EQ(mapped.size(), expected.size());
}

}  // namespace
