#include "startup.h"

int main() {
  return RunUpdater();
}
