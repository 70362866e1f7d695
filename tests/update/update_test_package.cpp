// The "new version" the update tests install: answers --version like Velmora 0.1.17 and,
// when started otherwise, writes the marker file named by VELMORA_TEST_MARKER. Padded to
// more than 100 KiB, the smallest package the updater accepts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Initialised data, so that it takes room in the file.
volatile unsigned char padding[120 * 1024] = {1};
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("Velmora 0.1.17");
    return padding[0] == 1 ? 0 : 1;
  }
  if (const char* marker = std::getenv("VELMORA_TEST_MARKER")) {
    if (std::FILE* f = std::fopen(marker, "w")) {
      std::fputs("started\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
