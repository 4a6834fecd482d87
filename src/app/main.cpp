#include "Startup.h"

int main() {
  return RunUpdater();
}
