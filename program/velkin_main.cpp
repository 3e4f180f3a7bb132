// Entry point of the velkin program.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("velkin %s\n", VELKIN_VERSION);
  return 0;
}
