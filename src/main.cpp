#include <cstdio>

int main() {
  std::puts("Quillsnap 0.81");
  return 0;
}
