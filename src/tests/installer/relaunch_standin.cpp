// Stands in for a game program started by the relaunch: appends its
// arguments, one per line, to the file named by TW_RELAUNCH_RECORD.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("TW_RELAUNCH_RECORD");
  if (record == nullptr) return 1;
  std::ofstream out(std::string(record) + ".tmp", std::ios::trunc);
  for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  out.close();
  // Renamed so the test never reads a half-written record.
  return std::rename((std::string(record) + ".tmp").c_str(), record) == 0 ? 0 : 1;
}
